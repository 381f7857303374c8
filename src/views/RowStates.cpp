#include "RowStates.h"

#include "gamelist/GameList.h"
#include "platform/Ascii.h"

#include <QEvent>
#include <QFileInfo>
#include <QSet>

#include <utility>

RowStates::RowStates(const GameList& list, QObject* parent)
    : QObject(parent), m_list(list), m_watcher(this), m_soon(this) {
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, [this] {
        refresh();
        Q_EMIT refreshed();
    });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &RowStates::refreshSoon);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RowStates::refreshSoon);
}

RowState RowStates::stateOf(std::int32_t slot) const {
    return slot >= 0 && size_t(slot) < m_states.size() ? m_states[size_t(slot)] : RowState::Normal;
}

void RowStates::refresh() {
    refreshFirst(size_t(std::max(m_list.usedSlots, 0)));
    watchFilesOfEntries();
}

void RowStates::refreshFirst(size_t count) {
    const std::vector<RowState> before = std::exchange(m_states, {});
    const std::vector<bool> workedOutBefore = std::exchange(m_workedOut, {});
    const size_t slots = size_t(std::max(m_list.usedSlots, 0));
    m_states.assign(slots, RowState::Normal);
    m_workedOut.assign(slots, false);
    std::vector<std::int32_t> ready;
    const std::vector<std::int32_t> live = m_list.liveSlots();
    for (size_t i = 0; i < live.size() && i < count; ++i) {
        const auto s = size_t(live[i]);
        m_states[s] = rowStateFor(*m_list.slot(live[i]));
        m_workedOut[s] = true;
        if (m_states[s] == RowState::TurnNotSent && s < before.size() && workedOutBefore[s] &&
            before[s] != RowState::TurnNotSent)
            ready.push_back(live[i]);
    }
    for (std::int32_t s : ready)
        Q_EMIT turnBecameReady(s);
}

void RowStates::refreshAfterPaintOf(QObject* view) {
    view->installEventFilter(this);
}

bool RowStates::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        refreshSoon();
    }
    return QObject::eventFilter(watched, event);
}

void RowStates::refreshSlot(std::int32_t slot) {
    const GameEntry* entry = m_list.slot(slot);
    if (!entry)
        return;
    if (m_states.size() <= size_t(slot)) {
        m_states.resize(size_t(slot) + 1, RowState::Normal);
        m_workedOut.resize(size_t(slot) + 1, false);
    }
    m_states[size_t(slot)] = rowStateFor(*entry);
    m_workedOut[size_t(slot)] = true;
}

void RowStates::refreshSoon() {
    m_soon.start();
}

void RowStates::watchFilesOfEntries() {
    QSet<QString> wanted;
    auto want = [&](const std::string& path) {
        if (wanted.size() < maxWatchedPaths && !path.empty())
            wanted.insert(QString::fromStdString(path));
    };
    // A folder's watch tells of changes inside it, not of its own move or rename: the
    // folders above are watched too, so a game folder moved or renamed (or one above it)
    // changes its rows at once.
    auto wantFolderAndAbove = [&](std::string folder) {
        while (!folder.empty()) {
            if (QFileInfo(QString::fromStdString(folder)).isDir())
                want(folder);
            if (folder == "/")
                break;
            folder = folderPart(folder.substr(0, folder.size() - 1));
        }
    };
    const std::vector<std::int32_t> live = m_list.liveSlots();
    // The first entries only: a long list of missing files is not searched to its end.
    for (size_t i = 0; i < live.size() && i < size_t(maxWatchedPaths); ++i) {
        const std::int32_t s = live[i];
        const GameEntry& entry = *m_list.slot(s);
        // A file is watched only while it exists: the watch of a missing one fails. Its
        // folder is watched all the same, so the turn file's first writing shows at once.
        if (m_states[size_t(s)] != RowState::TurnFileMissing)
            want(entry.turnFile);
        wantFolderAndAbove(folderPart(entry.turnFile));
        wantFolderAndAbove(entry.resultFolder);
    }
    QStringList gone;
    for (const QString& path : m_watcher.files() + m_watcher.directories())
        if (!wanted.remove(path))
            gone << path;
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    if (!wanted.isEmpty())
        m_watcher.addPaths(wanted.values());
}
