// Replays inputs through a fuzz target without libFuzzer: every regular file of the folders
// named, in name order, once. A target aborts on a fault, so the replay ends at the first
// input that shows one, named just before it runs. A folder that does not exist holds no
// input; a replay that finds none at all fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> inputs;
    std::error_code absent;
    for (const auto& entry : std::filesystem::directory_iterator(folder, absent))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i)
        for (const auto& input : inputsIn(argv[i])) {
            std::printf("replaying %s\n", input.c_str());
            std::fflush(stdout);
            const std::string bytes = contentsOf(input);
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size());
            ++replayed;
        }
    std::printf("%zu inputs replayed, none failed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
