#include "RowStates.h"

#include "gamelist/GameList.h"
#include "platform/Ascii.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QSet>

#include <optional>
#include <set>

#include <utility>

RowStates::RowStates(const GameList& list, QObject* parent, int sliceMs)
    : QObject(parent), m_list(list), m_sliceMs(sliceMs), m_watcher(this), m_soon(this) {
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &RowStates::workOutSlice);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &RowStates::refreshSoon);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &RowStates::refreshSoon);
}

RowState RowStates::stateOf(std::int32_t slot) const {
    return slot >= 0 && size_t(slot) < m_states.size() ? m_states[size_t(slot)] : RowState::Normal;
}

void RowStates::refresh() {
    const bool requested = m_soon.isActive() || m_again;
    m_soon.stop();
    m_pass.clear();
    m_next = 0;
    m_again = false;
    refreshFirst(size_t(std::max(m_list.usedSlots, 0)));
    watchFilesOfEntries();
    // A refresh asked for soon is done with this one.
    if (requested)
        Q_EMIT refreshed();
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
        const bool known = s < before.size() && workedOutBefore[s];
        workOut(live[i], known ? before[s] : std::optional<RowState>(), ready);
    }
    for (std::int32_t s : ready)
        Q_EMIT turnBecameReady(s);
}

void RowStates::refreshAfterPaintOf(QObject* view) {
    view->installEventFilter(this);
}

bool RowStates::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the view does. It removes itself, so it serves one paint,
    // and the timer fires only after that paint is handled.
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
    // A new slot can lie past the end of both vectors, which must grow together.
    if (m_states.size() <= size_t(slot)) {
        m_states.resize(size_t(slot) + 1, RowState::Normal);
        m_workedOut.resize(size_t(slot) + 1, false);
    }
    m_states[size_t(slot)] = rowStateFor(*entry);
    m_workedOut[size_t(slot)] = true;
}

void RowStates::refreshSoon() {
    // A refresh that has begun is followed by another once it ends, so every entry is
    // worked out after this request, and however many requests come, each refresh ends
    // and says so. One not begun yet sees every change made before it.
    if (m_next > 0) {
        m_again = true;
        return;
    }
    m_pass = m_list.liveSlots();
    if (!m_soon.isActive()) // started again, a stream of requests would put it off
        m_soon.start();
}

void RowStates::workOut(std::int32_t slot, std::optional<RowState> before,
                        std::vector<std::int32_t>& ready) {
    const auto s = size_t(slot);
    m_states[s] = rowStateFor(*m_list.slot(slot));
    m_workedOut[s] = true;
    if (before && *before != RowState::TurnNotSent && m_states[s] == RowState::TurnNotSent)
        ready.push_back(slot);
}

void RowStates::workOutNext(std::vector<std::int32_t>& ready) {
    const std::int32_t s = m_pass[m_next++];
    const GameEntry* entry = m_list.slot(s);
    if (!entry || !entry->live())
        return;
    workOut(s, m_workedOut[size_t(s)] ? m_states[size_t(s)] : std::optional<RowState>(), ready);
}

void RowStates::workOutSlice() {
    QElapsedTimer slice;
    slice.start();
    const size_t slots = size_t(std::max(m_list.usedSlots, 0));
    if (m_states.size() < slots) {
        m_states.resize(slots, RowState::Normal);
        m_workedOut.resize(slots, false);
    }
    std::vector<std::int32_t> ready;
    // At least one entry a slice, however short the slices.
    while (m_next < m_pass.size()) {
        workOutNext(ready);
        if (slice.elapsed() >= m_sliceMs)
            break;
    }
    for (std::int32_t s : ready)
        Q_EMIT turnBecameReady(s);
    if (m_next < m_pass.size()) {
        m_soon.start();
        return;
    }
    m_pass.clear();
    m_next = 0;
    watchFilesOfEntries();
    Q_EMIT refreshed();
    if (std::exchange(m_again, false))
        refreshSoon();
}

void RowStates::watchFilesOfEntries() {
    QSet<QString> wanted;
    auto want = [&](const std::string& path) {
        if (wanted.size() < maxWatchedPaths && !path.empty())
            wanted.insert(QString::fromStdString(path));
    };
    // A folder's watch tells of changes inside it, not of its own move or rename: the
    // folders above are watched too, so a game folder moved or renamed (or one above it)
    // changes its rows at once. Folders many games share (those above the game folders)
    // are looked at once.
    std::set<std::string> looked;
    auto wantFolderAndAbove = [&](std::string folder) {
        while (!folder.empty() && looked.insert(folder).second) {
            if (QFileInfo(QString::fromStdString(folder)).isDir())
                want(folder);
            if (folder == "/")
                break;
            folder = folderPart(folder.substr(0, folder.size() - 1));
        }
    };
    const std::vector<std::int32_t> live = m_list.liveSlots();
    // The first entries only: a long list of missing files is not searched to its end.
    for (size_t i = 0;
         i < live.size() && i < size_t(maxWatchedPaths) && wanted.size() < maxWatchedPaths; ++i) {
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
