#pragma once

#include "RowLook.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <vector>

class GameList;

// The row state of every entry of the game list, worked out from the file system ahead of
// painting, so that the list's delegate only reads it. The owner refreshes it after the
// load and after each command; a window activation or a change in a watched file or folder
// (the TRN files, their folders and the RST folders of the first entries and the folders
// above them, a bounded number) refreshes it soon after, and `refreshed` then asks for a repaint.
class RowStates : public QObject {
    Q_OBJECT
public:
    // At most this many paths are watched: each costs a kernel watch, and a change
    // elsewhere still shows at the next activation.
    static constexpr int maxWatchedPaths = 256;

    // A refresh asked for soon works for at most this long at a time (ms), so that the
    // window answers the user in between, however long the list.
    static constexpr int defaultSliceMs = 2;

    RowStates(const GameList& list, QObject* parent, int sliceMs = defaultSliceMs);

    // The state of the entry in `slot`, as last worked out; Normal when never worked out.
    RowState stateOf(std::int32_t slot) const;

    // Works out the states of all live entries and follows their files anew.
    void refresh();
    // Works out the states of the first `count` live entries only: the rows a window
    // shows first, so a long list paints at once. The rest waits for the next refresh.
    void refreshFirst(size_t count);
    // Refreshes soon after the next paint of `view` (the list's viewport).
    void refreshAfterPaintOf(QObject* view);
    // Works out the state of one entry (a row just added).
    void refreshSlot(std::int32_t slot);
    // Refreshes once the events already queued are handled, a slice of the entries at a
    // time so that the window answers meanwhile, then says `refreshed`. Requests while one
    // runs add up to one more refresh after it.
    void refreshSoon();

Q_SIGNALS:
    // A refresh that was not asked for directly has ended: the rows may look different.
    void refreshed();
    // The entry's turn file has become newer than its last send since its state was last
    // worked out: the turn is ready to be sent.
    void turnBecameReady(std::int32_t slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Works out the state of the live entry in slot; the slot goes to `ready` when its turn
    // has become ready to send since its state before (none when it was never worked out).
    void workOut(std::int32_t slot, std::optional<RowState> before,
                 std::vector<std::int32_t>& ready);
    // The next entry of the refresh under way, likewise.
    void workOutNext(std::vector<std::int32_t>& ready);
    void workOutSlice();
    void watchFilesOfEntries();

    const GameList& m_list;
    const int m_sliceMs;
    std::vector<RowState> m_states; // by slot
    std::vector<bool> m_workedOut;  // by slot: the state was worked out, not assumed
    QFileSystemWatcher m_watcher;
    QTimer m_soon; // runs the next slice of a refresh asked for soon
    // That refresh: the live slots as it was asked for, the index of the next one to work
    // out, and whether another was asked for since it began.
    std::vector<std::int32_t> m_pass;
    size_t m_next = 0;
    bool m_again = false;
};
