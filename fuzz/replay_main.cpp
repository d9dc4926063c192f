// Runs a fuzz target's entry point once on each file named on the command line, without libFuzzer: the
// seeds and the inputs that once crashed a target are ordinary tests of the normal build (tests/fuzz), with
// any compiler. A target signals a broken property by aborting, so a run that returns has passed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        // A copy of exactly the file's size, so that a read past the end of the input is caught.
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        std::fprintf(stderr, "%s: %zu bytes\n", argv[i], data.size());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return 0;
}
