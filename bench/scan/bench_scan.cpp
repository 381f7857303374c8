// Times the Scan command's walk over a generated tree of 200,000 entries, with the event
// loop given its turns (the window's events processed) and without, beside GNU find on the
// same tree:
//   bench_scan [entries] [folder]
// The tree is built in a temporary folder unless a folder is given (it is then reused).

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/StatusPanel.h"
#include "scan/ScanCommand.h"
#include "views/GameListModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fan-out per level: folders below the root, then inside them; the deepest folders hold
// the bulk of the files. Every turnEvery-th file is a player*.trn.
constexpr int foldersPerLevel[] = {40, 10, 5};
constexpr int filesPerUpperFolder = 20;
constexpr int turnEvery = 20000;

struct TreeBuilder {
    long target;
    long made = 0;
    long turns = 0;

    void file(const QString& folder) {
        const QString name = (made % turnEvery == turnEvery / 2)
                                 ? QStringLiteral("player%1.trn").arg(++turns)
                                 : QStringLiteral("file%1.dat").arg(made);
        QFile f(folder + name);
        f.open(QIODevice::WriteOnly);
        ++made;
    }

    // Folders first, level by level, so that they all exist; files fill the rest.
    void build(const QString& root) {
        std::vector<QString> level = {root};
        std::vector<QString> all;
        for (int fanOut : foldersPerLevel) {
            std::vector<QString> next;
            for (const QString& parent : level)
                for (int i = 0; i < fanOut; ++i) {
                    const QString sub = parent + QStringLiteral("dir%1/").arg(i);
                    QDir().mkdir(sub);
                    ++made;
                    next.push_back(sub);
                }
            all.insert(all.end(), level.begin(), level.end());
            level = std::move(next);
        }
        for (const QString& folder : all)
            for (int i = 0; i < filesPerUpperFolder && made < target; ++i)
                file(folder);
        const long perLeaf = (target - made + long(level.size()) - 1) / long(level.size());
        for (const QString& folder : level)
            for (long i = 0; i < perLeaf && made < target; ++i)
                file(folder);
    }
};

// Counts the paint events of the window's status bar, to show it repaints during a walk.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The window's child of type W with that object name; the program stops without it.
template <typename W> W& childOf(QWidget& window, const char* objectName) {
    W* child = window.findChild<W*>(QString::fromLatin1(objectName));
    if (!child)
        qFatal("no %s %s in the main window", W::staticMetaObject.className(), objectName);
    return *child;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeFind(const std::string& root, int& found) {
    QElapsedTimer clock;
    clock.start();
    QProcess find;
    find.start(QStringLiteral("find"), {QString::fromStdString(root), QStringLiteral("-xdev"),
                                        QStringLiteral("-name"), QStringLiteral("player*.trn")});
    find.waitForFinished(-1);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    found = int(find.readAllStandardOutput().count('\n'));
    return ms;
}

double timeWalk(MainWindow& form, const std::string& root, bool yieldToEventLoop, int& found) {
    auto* rows = dynamic_cast<GameListModel*>(childOf<QListView>(form, "ListBox1").model());
    if (!rows)
        qFatal("the list view shows no game list rows");
    rows->clear();
    form.gameList().clear();
    form.fileFinder.yieldToEventLoop = yieldToEventLoop;
    QFrame& waitPanel = childOf<QFrame>(form, "paWait");
    QElapsedTimer clock;
    clock.start();
    {
        ScanCommand scan(form.fileFinder, form.gameList(), form.report(),
                         [&waitPanel](bool visible) { waitPanel.setVisible(visible); });
        QCoro::waitFor(scan.walk({root}));
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    found = form.gameList().liveCount;
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long entries = argc > 1 ? std::atol(argv[1]) : 200000;
    QTemporaryDir scratch;
    std::string root = argc > 2 ? argv[2] : scratch.path().toStdString();
    if (!root.ends_with('/'))
        root += '/';
    if (QDir(QString::fromStdString(root)).isEmpty()) {
        TreeBuilder tree{entries};
        tree.build(QString::fromStdString(root));
        std::printf("tree: %ld entries, %ld turn files, in %s\n", tree.made, tree.turns,
                    root.c_str());
    }

    QTemporaryDir home;
    qputenv("CORVANE_HOME", home.path().toUtf8());
    std::unique_ptr<MainWindow> form = createWindows();
    form->show();

    PaintCounter statusPaints;
    childOf<StatusPanel>(*form, "ActivityPanel").installEventFilter(&statusPaints);

    constexpr int rounds = 7;
    std::vector<double> find, walkOn, walkOff, paintsOn;
    int foundFind = 0, foundOn = 0, foundOff = 0;
    timeFind(root, foundFind); // warms the file system caches
    for (int i = 0; i < rounds; ++i) {
        find.push_back(timeFind(root, foundFind));
        const int paintsBefore = statusPaints.paints;
        walkOn.push_back(timeWalk(*form, root, true, foundOn));
        paintsOn.push_back(statusPaints.paints - paintsBefore);
        walkOff.push_back(timeWalk(*form, root, false, foundOff));
    }
    const double f = median(find), on = median(walkOn), off = median(walkOff);
    std::printf("median of %d rounds          ms   vs find  found\n", rounds);
    std::printf("find -xdev -name         %8.1f   %6.2fx  %5d\n", f, 1.0, foundFind);
    std::printf("walk, events processed   %8.1f   %6.2fx  %5d\n", on, on / f, foundOn);
    std::printf("walk, no events          %8.1f   %6.2fx  %5d\n", off, off / f, foundOff);
    std::printf("status bar paints per walk with events: %.0f\n", median(paintsOn));
    return foundOn == foundFind && foundOff == foundFind ? 0 : 1;
}
