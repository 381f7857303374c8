#include "WindowManagerProbe.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

} // namespace

// One connection to the display, with the few requests the probe makes.
class XConnection {
public:
    explicit XConnection(const QString& display)
        : m_connection(xcb_connect(display.toLatin1().constData(), &m_screenNumber)) {}
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool broken() const { return xcb_connection_has_error(m_connection) != 0; }
    xcb_connection_t* get() const { return m_connection; }

    xcb_window_t root() const {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        return screens.rem > 0 ? screens.data->root : XCB_WINDOW_NONE;
    }

    xcb_atom_t atom(const char* name) const {
        const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    // The 32-bit values of a window's property; empty when it has none.
    std::vector<std::uint32_t> property(xcb_window_t window, xcb_atom_t name) const {
        const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    // Returns once the server has carried out every request sent before.
    void sync() const {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
    }

    // Tests done again after each batch of events that arrives, until it holds; false when
    // the deadline passes or the connection breaks first. The caller has asked for the
    // events that can change done()'s answer; which of them came does not matter.
    bool until(const std::function<bool()>& done, const QDeadlineTimer& deadline) const {
        while (!done())
            if (!waitForEvents(deadline))
                return false;
        return true;
    }

private:
    // Takes every event queued, blocking on the connection until one arrives.
    bool waitForEvents(const QDeadlineTimer& deadline) const {
        for (;;) {
            bool any = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                std::free(event);
                any = true;
            }
            if (any)
                return true;
            if (broken() || deadline.hasExpired())
                return false;
            pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        }
    }

    int m_screenNumber = 0;
    xcb_connection_t* m_connection;
};

WindowManagerProbe::WindowManagerProbe(const QString& display)
    : m_x(std::make_unique<XConnection>(display)) {
    if (m_x->broken())
        return;
    xcb_connection_t* x = m_x->get();
    m_root = m_x->root();
    // The manager's client list is a property of the root window; the frame's extents are
    // one of the probe's.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    m_probe = xcb_generate_id(x);
    const std::uint32_t probeEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, m_probe, m_root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &probeEvents);
    const char title[] = "corvane-desktop-probe";
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, m_probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(std::strlen(title)), title);
    xcb_map_window(x, m_probe);
    m_x->sync(); // mapped before the manager can connect
}

WindowManagerProbe::~WindowManagerProbe() = default;

std::string WindowManagerProbe::waitUntilManaged(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    if (m_x->broken())
        return "a connection to the display";
    const XConnection& x = *m_x;
    const xcb_atom_t extents = x.atom("_NET_FRAME_EXTENTS");
    const xcb_atom_t clients = x.atom("_NET_CLIENT_LIST");
    const auto listed = [&] {
        const std::vector<std::uint32_t> managed = x.property(m_root, clients);
        return std::find(managed.begin(), managed.end(), m_probe) != managed.end();
    };
    // The manager sets the frame's extents on the windows it manages only, and lists a
    // window last of all.
    if (!x.until([&] { return !x.property(m_probe, extents).empty(); }, deadline))
        return "a frame around the probe window";
    if (!x.until(listed, deadline))
        return "the probe window in the window manager's client list";
    xcb_destroy_window(x.get(), m_probe);
    xcb_flush(x.get());
    if (!x.until([&] { return !listed(); }, deadline))
        return "the destroyed probe window to leave the window manager's client list";
    return {};
}
