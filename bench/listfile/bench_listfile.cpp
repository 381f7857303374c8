// Loads and saves a list file of 10,000 entries with 5 allies each, next to a plain
// read and write of the same bytes, so the figures can be compared directly.
#include "gamelist/ListFile.h"
#include "platform/MessageBoxes.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
constexpr int entryCount = 10000;
constexpr int alliesPerEntry = 5;

class SilentBoxes : public MessageBoxes {
public:
    TModalResult messageBox(TMsgDlgType, const std::string&, TMsgDlgButtons) override {
        return TModalResult::OK;
    }
    void showDefaultError(const std::string&) override {}
};

TGameList largeList() {
    TGameList list;
    for (int i = 0; i < entryCount; ++i) {
        const std::string n = std::to_string(i);
        const std::int32_t s = list.AppendEntry("/home/player/games/game" + n + "/player3.trn");
        TTRNData& e = list.TRNData[size_t(s)];
        e.Game = "Game number " + n;
        e.SMTP = "smtp.example.org";
        e.SMTPID = "player" + n;
        e.Subject = "VGA turn for game " + n;
        e.Replyto = "player@example.org";
        e.Hostname = "The host of game " + n;
        e.HostEmail = "host" + n + "@example.org";
        e.HostFile = "player3.trn";
        e.LastSent = 45000.5 + i;
        e.WINPLAN = "/home/player/games/game" + n + "/";
        e.RST = "/home/player/games/game" + n + "/results/";
        e.POP3 = "pop.example.org";
        e.POP3ID = "player" + n;
        e.Psswrd = "password" + n;
        e.FROMFilter = "host" + n;
        e.SubjectFilter = "Results";
        e.AttachedFilter = "player3";
        e.DeleteOnSuccess = i % 2 == 0;
        e.ToFilter = "player@example.org";
        e.Issue = i;
        for (int a = 0; a < alliesPerEntry; ++a)
            e.Allies.push_back({"ally" + std::to_string(a) + "@example.org",
                                "player" + std::to_string(a + 4), "Results", std::uint8_t(a % 3),
                                false});
        e.AllyCount = e.AllySlots = alliesPerEntry;
        list.keepNewEntry();
    }
    return list;
}

// One folder and one list file for all the benchmarks.
struct Setup {
    QTemporaryDir dir;
    std::string path;
    std::string plainPath;
    TGameList list;
    std::string bytes;

    Setup() {
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        path = dir.path().toStdString() + "/Corvane.adf";
        plainPath = dir.path().toStdString() + "/plain.bin";
        list = largeList();
        SaveListFile(path, list);
        int fd = ::open(path.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
        ::close(fd);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void reportBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(setup().bytes.size()));
}

void PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(setup().bytes.size());
        const int fd = ::open(setup().path.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(n));
        ::close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    reportBytes(state);
}

// A plain write of the same bytes with the same durability as the save: a new file
// written whole, flushed to disk and renamed over the old one.
void PlainWrite(benchmark::State& state) {
    const std::string& bytes = setup().bytes;
    const std::string temp = setup().plainPath + ".new";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), setup().plainPath.c_str());
    }
    reportBytes(state);
}

void Load(benchmark::State& state) {
    SilentBoxes boxes;
    for (auto _ : state) {
        auto list = std::make_unique<TGameList>();
        LoadListFile(setup().path, *list, boxes);
        benchmark::DoNotOptimize(list->TRNCount);
        // Releasing the list belongs to the close, not to the load.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    reportBytes(state);
}

void Save(benchmark::State& state) {
    for (auto _ : state)
        SaveListFile(setup().path, setup().list);
    reportBytes(state);
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(Load)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
