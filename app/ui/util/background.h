#pragma once
// Runs long work (copying, unpacking, decoding) on a worker thread and hands the
// outcome back on the UI thread, only while `context` still exists: a closed
// screen never receives a result.
//
//   runInBackground(this, [folder] { return heavyWork(folder); },
//                   [this](BackgroundResult<Thing> r) {
//                       try { use(r.get()); } catch (const std::exception& e) { … }
//                   });
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace kivra::ui {

template <typename T> struct BackgroundResult {
    std::optional<T> value;
    std::exception_ptr error;
    // The value, or the work's exception rethrown.
    T get() const
    {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
};

template <typename Work, typename Done> void runInBackground(QObject* context, Work work, Done done)
{
    using Raw = std::invoke_result_t<Work>;
    using T = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
    auto* watcher = new QFutureWatcher<BackgroundResult<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         BackgroundResult<T> result = watcher->result();
                         watcher->deleteLater();
                         done(std::move(result));
                     });
    watcher->setFuture(QtConcurrent::run([work = std::move(work)]() mutable {
        BackgroundResult<T> result;
        try {
            if constexpr (std::is_void_v<Raw>) {
                work();
                result.value = std::monostate{};
            } else {
                result.value = work();
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    }));
}

} // namespace kivra::ui
