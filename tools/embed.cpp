// Build-time helper: writes a C++ source that carries a file's bytes, so the
// core can ship texts and archives without any resource system.
// usage: kivra_embed <input> <output.cpp> <symbol>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kivra_embed <input> <output.cpp> <symbol>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kivra_embed: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "kivra_embed: cannot write %s\n", tmp.c_str());
        return 1;
    }
    std::fprintf(out, "#include <string_view>\nnamespace kivra::embedded {\nstatic const unsigned char data[] = {\n");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%u,", static_cast<unsigned char>(bytes[i]));
        if (i % 40 == 39)
            std::fputc('\n', out);
    }
    std::fprintf(out, "0};\nstd::string_view %s() { return {reinterpret_cast<const char*>(data), %zu}; }\n}\n",
                 argv[3], bytes.size());
    std::fclose(out);
    return std::rename(tmp.c_str(), argv[2]) == 0 ? 0 : 1;
}
