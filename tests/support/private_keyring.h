// A Secret Service of the test's own: a session bus and gnome-keyring-daemon with an
// unlocked login keyring, in folders of the test. While one lives, this process and
// the programs it starts use it (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
// XDG_DATA_HOME point there).
#pragma once

#include <string>
#include <sys/types.h>

namespace testenv {

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;
    // The keyring answers on the bus.
    bool Ready() const { return m_ready; }

private:
    pid_t m_bus = -1;
    pid_t m_keyring = -1;
    bool m_ready = false;
    std::string m_saved[3];
};

}  // namespace testenv
