// Loads and saves list files of 10,000 and 100,000 entries with 5 allies each, next to a
// plain read and write of the same bytes, so the figures can be compared directly (the
// argument of each benchmark is the number of entries).
#include "gamelist/ListFile.h"
#include "support/LargeList.h"
#include "support/RunToEnd.h"
#include "support/SilentBoxes.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the file's bytes into `bytes`, which keeps the room it has.
void readAllBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    ::close(fd);
}

// One folder for all the benchmarks, with the list file of each size made once.
struct ListFiles {
    QTemporaryDir dir;

    struct File {
        std::string path;
        std::string plainPath;
        GameList list;
        std::string bytes;
    };
    std::map<int, File> bySize;

    ListFiles() { qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8()); }

    File& of(int entries) {
        auto [it, made] = bySize.try_emplace(entries);
        File& f = it->second;
        if (made) {
            const std::string folder = dir.path().toStdString() + "/" + std::to_string(entries);
            ::mkdir(folder.c_str(), 0700);
            f.path = folder + "/Corvane.adf";
            f.plainPath = folder + "/plain.bin";
            f.list = largeList(entries);
            finish(saveListFile(f.path, f.list));
            readAllBytes(f.path, f.bytes);
        }
        return f;
    }
};

ListFiles::File& listFile(const benchmark::State& state) {
    static ListFiles files;
    return files.of(int(state.range(0)));
}

void reportBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(listFile(state).bytes.size()));
}

// The bytes go to memory already in use, every time: a buffer made anew for each read
// would be given fresh pages or reused ones depending on what the process did before
// (above a size the allocator maps new pages, which then dominate the read).
void PlainRead(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    std::string bytes;
    bytes.reserve(file.bytes.size());
    for (auto _ : state) {
        readAllBytes(file.path, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    reportBytes(state);
}

// A plain write of the same bytes with the same durability as the save: a new file
// written whole, flushed to disk and renamed over the old one.
void PlainWrite(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    const std::string temp = file.plainPath + ".new";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, file.bytes.data(), file.bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), file.plainPath.c_str());
    }
    reportBytes(state);
}

void Load(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    SilentBoxes boxes;
    for (auto _ : state) {
        auto list = std::make_unique<GameList>();
        finish(loadListFile(file.path, *list, boxes));
        benchmark::DoNotOptimize(list->liveCount);
        // Releasing the list belongs to the close, not to the load.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    reportBytes(state);
}

// The save of a list made in the program, every password typed: the first save seals them,
// the later ones write the sealed forms kept beside them back.
void Save(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    for (auto _ : state)
        finish(saveListFile(file.path, file.list));
    reportBytes(state);
}

// The same save after every password has been typed anew (its first letter's case turned),
// so that each is sealed again.
void SaveRetyped(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    GameList list = file.list;
    for (auto _ : state) {
        state.PauseTiming();
        for (GameEntry& e : list.entries) {
            std::string typed = e.password;
            typed[0] = char(typed[0] ^ 0x20);
            e.password = typed;
        }
        state.ResumeTiming();
        finish(saveListFile(file.path, list));
    }
    reportBytes(state);
}

// The save of a list as loaded: its passwords sealed in the file are written back as they
// came.
void SaveLoaded(benchmark::State& state) {
    const ListFiles::File& file = listFile(state);
    SilentBoxes boxes;
    GameList list;
    finish(loadListFile(file.path, list, boxes));
    const std::string path = file.path + ".loaded";
    for (auto _ : state)
        finish(saveListFile(path, list));
    reportBytes(state);
}

BENCHMARK(PlainRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveRetyped)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveLoaded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

// The passwords are sealed with the key file, never moved to the desktop's keyring, so the
// figures do not depend on the session the benchmark runs in.
int main(int argc, char** argv) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
