#!/usr/bin/env python3
"""Checks that the code under app/ includes only in the allowed direction.

Every #include in app/ is read and placed by folder. A file may include its own
folder, the asset bundle (assets/) and the folders LAYERS lists for it:

  core      no Qt, nothing of ui/; inside it calls go one way:
            util <- models <- project <- publish, http <- cli
  ui        theme/, platform/, util/ at the bottom (on the core only);
            widgets/ on them; the sections (welcome, media, hotspots, tourmap,
            scenes, preview) and shell/ on widgets/ and below; editor/ hosts the
            sections; the app's entry (ui/app_entry.*) joins shell, welcome and
            editor.

Usage:
  check_layers.py [APP_FOLDER]   check the tree (default: app/ beside scripts/)
  check_layers.py --self-test    check the rules themselves on a table of cases

Exit status 0 when everything keeps to the layers, 1 with the list of what does
not (file:line: what may not include what), 2 on bad usage.
Python 3 standard library only.
"""

import re
import sys
from pathlib import Path

CORE_ORDER = {
    "core/util": 0,
    "core/models": 1,
    "core/project": 2,
    "core/publish": 3,
    "core/http": 3,
    "core/cli": 4,
}
CORE = set(CORE_ORDER)

UI_BOTTOM = {"ui/theme", "ui/platform", "ui/util"}
UI_WIDGETS = {"ui/widgets"}
UI_SECTIONS = {"ui/welcome", "ui/media", "ui/hotspots", "ui/tourmap", "ui/scenes", "ui/preview"}
UI_SHELL = {"ui/shell"}
UI_EDITOR = {"ui/editor"}
# Files directly in app/ui/ (app_entry.*): where the screens are put together.
UI_ENTRY = "ui"


def _core_below(folder):
    return {other for other, rank in CORE_ORDER.items() if rank < CORE_ORDER[folder]}


# What each folder may include besides itself and the asset bundle.
LAYERS = {}
for _folder in CORE:
    LAYERS[_folder] = _core_below(_folder)
for _folder in UI_BOTTOM:
    LAYERS[_folder] = CORE
LAYERS["ui/widgets"] = CORE | UI_BOTTOM
for _folder in UI_SECTIONS | UI_SHELL:
    LAYERS[_folder] = CORE | UI_BOTTOM | UI_WIDGETS
LAYERS["ui/editor"] = CORE | UI_BOTTOM | UI_WIDGETS | UI_SECTIONS
LAYERS[UI_ENTRY] = CORE | UI_BOTTOM | UI_WIDGETS | UI_SECTIONS | UI_SHELL | UI_EDITOR

# The embedded asset bundle (assets/assets.h): plain data, below everything.
ANYWHERE = {"assets"}

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inl", ".ipp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
INCLUDE_START = re.compile(r"^\s*#\s*include\s*$")
QT_HEADER = re.compile(r"^(Q|qt)")


def folder_of(path):
    """The layer folder of a path written from app/ ("ui/media/x.h" -> "ui/media"), or None."""
    parts = Path(path).parts
    if not parts or parts[0] not in ("core", "ui", "assets"):
        return None
    if parts[0] == "assets":
        return "assets"
    if len(parts) == 2:
        # A file directly in app/ui/ or app/core/.
        return parts[0]
    return parts[0] + "/" + parts[1]


def check_include(source, bracket, target):
    """What is wrong with `source` (a file's path from app/) including `target`, or None.

    `bracket` is '"' or '<' as written."""
    here = folder_of(source)
    if here not in LAYERS:
        return f"{here or source} has no place in the layers (add it to LAYERS in scripts/check_layers.py)"
    if here.startswith("core") and QT_HEADER.match(target):
        written = f"<{target}>" if bracket == "<" else f'"{target}"'
        return f"{here} may not include Qt ({written}): the core builds without Qt"
    there = folder_of(target)
    if there is None:
        if bracket == '"' and not target.endswith(".moc") and not Path(target).name.startswith("moc_"):
            return f'include "{target}" by its path from app/ (core/..., ui/...) so its layer is known'
        return None  # a system or library header
    if there == here or there in ANYWHERE or there in LAYERS[here]:
        return None
    if there not in LAYERS:
        return f"{here} may not include {target} ({there} has no place in the layers)"
    return f"{here} may not include {target}"


def includes_of(text):
    """(line number, bracket, target) of each #include in a C++ file.

    Comments, string literals (raw ones too) and character literals are
    skipped, so an include in a comment or a "/*" in a string changes nothing."""
    found = []
    in_comment = False
    raw_end = None  # the end of a raw string literal that runs over lines, e.g. ')x"'
    for number, line in enumerate(text.splitlines(), start=1):
        code = []
        i = 0
        while i < len(line):
            if in_comment:
                end = line.find("*/", i)
                if end < 0:
                    break
                i = end + 2
                in_comment = False
                code.append(" ")
                continue
            if raw_end is not None:
                end = line.find(raw_end, i)
                if end < 0:
                    break
                i = end + len(raw_end)
                raw_end = None
                continue
            rest = line[i:]
            if rest.startswith("//"):
                break
            if rest.startswith("/*"):
                in_comment = True
                i += 2
                continue
            raw = re.match(r'(?:u8|[uUL])?R"([^()\\ ]{0,16})\(', rest)
            if raw and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
                raw_end = ")" + raw.group(1) + '"'
                i += raw.end()
                continue
            if rest[0] in "\"'" and not (rest[0] == "'" and i > 0 and line[i - 1].isalnum()):
                # A literal ends on its line; a digit separator (1'000) is no literal.
                quote = rest[0]
                j = i + 1
                while j < len(line) and line[j] != quote:
                    j += 2 if line[j] == "\\" else 1
                if quote == '"' and INCLUDE_START.match("".join(code)):
                    code.append(line[i:j + 1])  # the file name of an #include "..."
                i = j + 1
                continue
            code.append(rest[0])
            i += 1
        match = INCLUDE.match("".join(code))
        if match:
            found.append((number, match.group(1), match.group(2).strip()))
    return found


def check_tree(app):
    problems = []
    unplaced = {}  # folder -> how many of its files were not checked
    for path in sorted(app.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        source = path.relative_to(app).as_posix()
        shown = (Path(app.name) / source).as_posix()
        if folder_of(source) not in LAYERS:
            folder = (Path(app.name) / source).parent.as_posix()
            unplaced[folder] = unplaced.get(folder, 0) + 1
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, bracket, target in includes_of(text):
            problem = check_include(source, bracket, target)
            if problem:
                problems.append(f"{shown}:{number}: {problem}")
    for folder, count in sorted(unplaced.items()):
        place = folder_of(Path(folder).relative_to(app.name).as_posix() + "/x") or folder
        problems.append(f"{folder}/: {place} has no place in the layers ({count} files not checked; "
                        "add it to LAYERS in scripts/check_layers.py)")
    return problems


def allowed_text(folder):
    names = sorted(LAYERS.get(folder, set()))
    core = [n for n in names if n.startswith("core/")]
    if folder.startswith("ui") and set(core) == CORE:
        names = ["core"] + [n for n in names if not n.startswith("core/")]
    return ", ".join(names) if names else "nothing but itself"


# (file, include as written, allowed?)
SELF_TEST_CASES = [
    # the core: no Qt, no screens, one way inside
    ("core/util/text.cpp", '"core/util/utf8.h"', True),
    ("core/util/text.cpp", '"core/models/hotspot.h"', False),
    ("core/models/hotspot.cpp", '"core/util/json.h"', True),
    ("core/models/hotspot.cpp", '"core/project/kvr_service.h"', False),
    ("core/project/project_store.cpp", '"core/models/project.h"', True),
    ("core/project/project_store.cpp", '"core/publish/tour_build_service.h"', False),
    ("core/publish/tour_build_service.cpp", '"core/project/kvr_service.h"', True),
    ("core/publish/tour_build_service.cpp", '"core/http/loopback_http_server.h"', False),
    ("core/http/local_web_server_service.cpp", '"core/publish/tour_build_service.h"', False),
    ("core/http/local_web_server_service.cpp", '"core/util/utf8.h"', True),
    ("core/cli/serve_command.cpp", '"core/http/local_web_server_service.h"', True),
    ("core/cli/build_command.cpp", '"core/publish/tour_build_service.h"', True),
    ("core/project/project_creator.cpp", '"assets/assets.h"', True),
    ("core/project/kvr_service.cpp", "<QString>", False),
    ("core/util/file_io.h", "<QtCore/QFile>", False),
    ("core/util/file_io.h", "<qtconcurrentrun.h>", False),
    ("core/util/file_io.h", "<queue>", True),
    ("core/util/file_io.h", "<nlohmann/json.hpp>", True),
    ("core/models/project.h", '"ui/util/plain_text.h"', False),
    ("core/util/text.cpp", '"text.h"', False),
    # the screens' bottom and widgets
    ("ui/theme/theme.cpp", '"core/util/text.h"', True),
    ("ui/theme/theme.cpp", '"ui/widgets/dialog.h"', False),
    ("ui/platform/file_dialogs.cpp", '"ui/theme/theme.h"', False),
    ("ui/util/project_undo.cpp", '"core/project/undo_history.h"', True),
    ("ui/widgets/notice_bar.cpp", '"ui/theme/icons.h"', True),
    ("ui/widgets/thumbnail_cache.cpp", '"ui/platform/desktop_thumbnails.h"', True),
    ("ui/widgets/asset_chooser_dialog.cpp", '"ui/media/media_grid_tab.h"', False),
    ("ui/widgets/navigator.cpp", '"ui/shell/app_shell.h"', False),
    # the sections and the shell
    ("ui/hotspots/hotspots_tab.cpp", '"ui/widgets/asset_chooser_dialog.h"', True),
    ("ui/hotspots/hotspots_tab.cpp", '"ui/media/media_grid_tab.h"', False),
    ("ui/tourmap/tour_map_tab.cpp", '"ui/shell/app_shell.h"', False),
    ("ui/media/media_grid_tab.cpp", '"ui/platform/desktop_thumbnails.h"', True),
    ("ui/media/media_grid_tab.cpp", '"core/project/project_media_service.h"', True),
    ("ui/welcome/welcome_page.cpp", '"ui/editor/tour_editor_page.h"', False),
    ("ui/welcome/welcome_page.cpp", '"ui/welcome/create_project_card.h"', True),
    ("ui/preview/tour_preview_page.cpp", '"ui/shell/app_shell.h"', False),
    ("ui/shell/app_window.cpp", '"ui/welcome/welcome_page.h"', False),
    ("ui/shell/app_shell.cpp", '"assets/assets.h"', True),
    ("ui/shell/app_shell.cpp", '"ui/app_entry.h"', False),
    ("ui/scenes/scene_3d_viewport.cpp", "<QWebEngineView>", True),
    # the editor and the entry
    ("ui/editor/editor_sections.cpp", '"ui/media/media_grid_tab.h"', True),
    ("ui/editor/tour_editor_page.cpp", '"ui/preview/run_preview.h"', True),
    ("ui/editor/tour_editor_page.cpp", '"ui/shell/app_shell.h"', False),
    ("ui/app_entry.cpp", '"ui/shell/app_window.h"', True),
    ("ui/app_entry.cpp", '"ui/welcome/welcome_page.h"', True),
    ("ui/app_entry.cpp", '"ui/editor/tour_editor_page.h"', True),
    ("ui/app_entry.cpp", '"ui/app_entry.h"', True),
    # a folder the table does not know
    ("ui/newfeature/page.cpp", '"ui/widgets/dialog.h"', False),
    ("ui/media/media_grid_tab.cpp", '"ui/newfeature/page.h"', False),
    ("core/cli/cli.cpp", '"core/services/kvr_service.h"', False),
]

# (text of a file, the includes found in it)
SELF_TEST_SCANS = [
    ('#include "ui/a/b.h"\n', [(1, '"', "ui/a/b.h")]),
    ('  #  include <QString>\n', [(1, "<", "QString")]),
    ('// #include "ui/a/b.h"\n', []),
    ('/* old:\n#include "ui/a/b.h"\n*/\n#include "ui/c/d.h"\n', [(4, '"', "ui/c/d.h")]),
    ('/* x */ #include "ui/a/b.h"\n', [(1, '"', "ui/a/b.h")]),
    ('const char* s = "#include \\"ui/a/b.h\\"";\n', []),
    ('auto types = QStringLiteral("image/*");\n#include "ui/a/b.h"\n', [(2, '"', "ui/a/b.h")]),
    ('auto js = R"js(\n#include "ui/a/b.h" /*\n)js";\n#include "ui/c/d.h"\n', [(4, '"', "ui/c/d.h")]),
    ("int n = 1'000;\n#include <QString>\n", [(2, "<", "QString")]),
]


def self_test():
    failures = []
    for source, written, allowed in SELF_TEST_CASES:
        problem = check_include(source, written[0], written[1:-1])
        if (problem is None) != allowed:
            verdict = "allowed" if allowed else "refused"
            failures.append(f"{source} including {written} should be {verdict}; got: {problem or 'allowed'}")
    for text, expected in SELF_TEST_SCANS:
        found = includes_of(text)
        if found != expected:
            failures.append(f"reading {text!r}: expected {expected}, got {found}")
    for failure in failures:
        print(failure, file=sys.stderr)
    total = len(SELF_TEST_CASES) + len(SELF_TEST_SCANS)
    if failures:
        print(f"check_layers self-test: {len(failures)} of {total} cases failed", file=sys.stderr)
        return 1
    print(f"check_layers self-test: {total} cases pass")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    app = Path(argv[1]) if len(argv) == 2 else Path(__file__).resolve().parent.parent / "app"
    if not app.is_dir():
        print(f"check_layers: {app} is not a folder", file=sys.stderr)
        return 2
    problems = check_tree(app.resolve())
    if not problems:
        print(f"check_layers: every include in {app} keeps to the layers")
        return 0
    print(f"check_layers: {len(problems)} includes break the layers:")
    for problem in problems:
        print(problem)
    folders = sorted({p.split(": ", 1)[1].split(" ", 1)[0] for p in problems} & set(LAYERS))
    if folders:
        print("What each of these folders may include (besides its own files and assets/):")
        for folder in folders:
            print(f"  {folder}: {allowed_text(folder)}")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
