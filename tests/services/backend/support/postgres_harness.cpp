// Starts and stops the test PostgreSQL around a ctest run: `start STATE` and `stop STATE`.
// A missing installation is not a failure here; the tests then skip with the reason.
#include <cstdio>
#include <string>

#include "tests/services/backend/support/PostgresTestServer.h"

using namespace varn::backend::test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s start|stop STATE\n", argv[0]);
        return 2;
    }
    const std::string verb = argv[1], state = argv[2];
    if (verb == "start") {
        if (auto old = ReadState(state)) StopPostgres(*old);
        std::remove(state.c_str());
        if (!PostgresBinDir()) {
            std::printf("PostgreSQL is not installed: its tests will skip\n");
            return 0;
        }
        PostgresTestServer server;
        std::string message;
        if (!StartPostgres(server, message)) {
            std::fprintf(stderr, "%s\n", message.c_str());
            return 1;
        }
        if (!WriteState(state, server)) {
            StopPostgres(server);
            return 1;
        }
        std::printf("PostgreSQL on 127.0.0.1:%d in %s\n", server.port, server.dir.c_str());
        return 0;
    }
    if (verb == "stop") {
        if (auto server = ReadState(state)) StopPostgres(*server);
        std::remove(state.c_str());
        return 0;
    }
    return 2;
}
