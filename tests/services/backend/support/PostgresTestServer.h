// A real PostgreSQL server for tests: a fresh cluster in a temporary folder, listening on a free
// loopback port and on a unix socket in that folder, run as an unprivileged user when the tests
// run as root (the server refuses root). A ctest fixture starts one for the whole test binary
// and records it in a state file (VARN_TEST_POSTGRES_STATE); a binary run by hand starts its
// own the first time a test asks. Each test then takes a database of its own.
#pragma once

#include <optional>
#include <string>

namespace varn::backend::test {

struct PostgresTestServer {
    std::string dir;  // the cluster, its socket and its log
    int port = 0;
    std::string user = "varn";
    std::string Conninfo(const std::string& database) const {
        return "host=127.0.0.1 port=" + std::to_string(port) + " user=" + user + " dbname=" + database +
               " connect_timeout=10";
    }
};

// The folder of the newest installed server binaries, or nothing when none is installed.
std::optional<std::string> PostgresBinDir();
// Starts a new cluster; the message says why when it cannot. Tests run it without fsync (nothing
// of theirs must survive a power cut); a benchmark of durable writes keeps it.
bool StartPostgres(PostgresTestServer& server, std::string& message, bool fsync = false);
void StopPostgres(const PostgresTestServer& server);
// Kills the server the way a crash would (no shutdown checkpoint, WAL buffers not written) and
// starts it again on the same folder and port.
bool CrashAndRestartPostgres(const PostgresTestServer& server, std::string& message);

bool WriteState(const std::string& path, const PostgresTestServer& server);
std::optional<PostgresTestServer> ReadState(const std::string& path);

// The server this test process uses: the fixture's, or one of its own, stopped at exit.
// Nothing (with the reason) when the binaries are missing or it does not start.
const PostgresTestServer* SharedPostgres(std::string& message);

// A new empty database on the shared server, dropped by DropDatabase.
bool CreateDatabase(const PostgresTestServer& server, const std::string& name, std::string& message);
void DropDatabase(const PostgresTestServer& server, const std::string& name);

}  // namespace varn::backend::test
