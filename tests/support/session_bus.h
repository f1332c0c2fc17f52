// A private D-Bus session bus for tests: dbus-daemon started by the test
// (it reports its address), stopped when the object goes. Every wait is
// bounded.
#pragma once

#include <string>

#include "tests/support/daemon.h"

struct SessionBus {
    bool Running() const { return !address.empty(); }

    vvtest::ReportingDaemon daemon{
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    // DBUS_SESSION_BUS_ADDRESS of the bus, once it accepts clients.
    std::string address = daemon.Report;
};
