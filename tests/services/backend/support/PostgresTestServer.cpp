/*
 * Runs throwaway PostgreSQL clusters by calling initdb and pg_ctl through the shell, and creates
 * and drops databases on them through libpq. Tests come in through SharedPostgres, which once per
 * process either takes the server recorded in a state file or starts its own. WriteState and
 * ReadState carry the folder and port from the process that started a server to those that use or
 * stop it. Every path is built from the server's folder, so that folder and the port are enough to
 * reach, restart or remove a cluster.
 */
#include "tests/services/backend/support/PostgresTestServer.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/FreePort.h"

namespace varn::backend::test {

namespace {

using varn::testing::FreeLoopbackPort;

// The paths here are our own temporary folder and the installed binaries: no outside text.
int Run(const std::string& command) {
    // PostgreSQL refuses to run as root, so root steps down to nobody for the program itself.
    // Redirections in the command are still opened by the calling shell.
    const std::string prefix = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    // The result is a wait status, not a plain exit code, so callers only compare it with 0.
    return std::system((prefix + command).c_str());
}

// Runs one statement on a connection of its own to the postgres database, since a database cannot
// be dropped from a connection to itself. Only statements without rows succeed here: a SELECT
// would end in PGRES_TUPLES_OK and count as failed.
bool Sql(const PostgresTestServer& server, const std::string& statement, std::string& message) {
    PGconn* c = PQconnectdb(server.Conninfo("postgres").c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, statement.c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // Copied before PQclear, which frees the text.
        if (!ok) message = PQresultErrorMessage(r);
        PQclear(r);
    } else {
        message = PQerrorMessage(c);
    }
    // Needed after a failed connection too, as PQconnectdb hands back an object either way.
    PQfinish(c);
    return ok;
}

}  // namespace

std::optional<std::string> PostgresBinDir() {
    std::optional<std::string> best;
    std::error_code ec;
    // With an error code, a missing folder gives an empty loop instead of an exception, and the
    // result is then nothing.
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const auto bin = e.path() / "bin";
        // Both programs are required, because a start needs initdb and then pg_ctl. Among several,
        // the last path in text order wins, so 16 is taken over 15.
        if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
            (!best || bin.string() > *best))
            best = bin.string();
    }
    return best;
}

namespace {

// Needs the port and folder already set in `server`. pg_ctl waits up to 60 seconds for the server
// to accept connections, so true means it can be used at once. The options are passed on as one
// single-quoted argument.
bool StartCluster(const std::string& bin, const PostgresTestServer& server, bool fsync) {
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(server.port) + " -k " +
                                server.dir + (fsync ? "" : " -c fsync=off") + " -c max_connections=300";
    return Run(bin + "/pg_ctl start -w -t 60 -D " + server.dir + "/data -l " + server.dir +
               "/server.log -o '" + options + "' > /dev/null 2>&1") == 0;
}

}  // namespace

bool CrashAndRestartPostgres(const PostgresTestServer& server, std::string& message) {
    const auto bin = PostgresBinDir();
    if (!bin || Run(*bin + "/pg_ctl stop -w -m immediate -D " + server.dir + "/data > /dev/null 2>&1") != 0) {
        message = "could not stop the PostgreSQL server";
        return false;
    }
    // Fsync can stay off here: a killed server process does not lose what the operating system
    // already took over, only a crash of the machine would.
    if (!StartCluster(*bin, server, false)) {
        message = "the PostgreSQL server did not start again, see " + server.dir + "/server.log";
        return false;
    }
    return true;
}

bool StartPostgres(PostgresTestServer& server, std::string& message, bool fsync) {
    const auto bin = PostgresBinDir();
    if (!bin) {
        message = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return false;
    }
    // mkdtemp writes the final name over the X characters in place, so it needs a buffer it can
    // change.
    std::string pattern = (std::filesystem::temp_directory_path() / "varn-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        message = "cannot make a temporary folder";
        return false;
    }
    // Set before anything else can fail, so that after a failed start the caller can still pass
    // `server` to StopPostgres to remove the folder.
    server.dir = pattern;
    // mkdtemp makes the folder for its owner alone. As root the server runs as nobody, which could
    // not write there without owning it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(server.dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            message = "cannot hand the temporary folder to the user nobody";
            return false;
        }
    }
    const std::string data = server.dir + "/data";
    // Trust authentication matches Conninfo, which sends a user but no password.
    if (Run(*bin + "/initdb -D " + data + " -U " + server.user +
            " -A trust -E UTF8 --no-locale --no-sync > " + server.dir + "/initdb.log 2>&1") != 0) {
        message = "initdb failed, see " + server.dir + "/initdb.log";
        return false;
    }
    // Without fsync for tests, CREATE DATABASE per test stays cheap; the store still asks for
    // synchronous commits either way.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Another process can take the port between finding it free and the server binding it, so
        // each of the five attempts picks a new one.
        server.port = FreeLoopbackPort();
        if (StartCluster(*bin, server, fsync)) return true;
    }
    message = "the PostgreSQL server did not start, see " + server.dir + "/server.log";
    return false;
}

void StopPostgres(const PostgresTestServer& server) {
    // An empty folder name means nothing was started; going on would point pg_ctl at /data.
    if (server.dir.empty()) return;
    if (const auto bin = PostgresBinDir())
        (void)Run(*bin + "/pg_ctl stop -w -m fast -D " + server.dir + "/data > /dev/null 2>&1");
    std::error_code ec;
    std::filesystem::remove_all(server.dir, ec);
}

bool WriteState(const std::string& path, const PostgresTestServer& server) {
    std::ofstream out(path, std::ios::trunc);
    out << server.dir << "\n" << server.port << "\n";
    return static_cast<bool>(out);
}

std::optional<PostgresTestServer> ReadState(const std::string& path) {
    std::ifstream in(path);
    PostgresTestServer s;
    // A missing or incomplete file, or a port that is not positive, counts as no server. The user
    // is not in the file and keeps its default.
    if (!(in >> s.dir >> s.port) || s.port <= 0) return std::nullopt;
    return s;
}

const PostgresTestServer* SharedPostgres(std::string& message) {
    static std::mutex mutex;
    static std::optional<PostgresTestServer> server;
    static std::string failure;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (!tried) {
        // Set before the attempt, so a failed start is not repeated by every test: later calls get
        // the same null and the same reason.
        tried = true;
        const char* state = std::getenv("VARN_TEST_POSTGRES_STATE");
        // When the variable is set, the fixture is in charge: if its file cannot be read, this
        // process reports why and does not start a second server.
        if (state && *state) {
            server = ReadState(state);
            if (!server)
                failure = PostgresBinDir()
                              ? "the test PostgreSQL did not start (see the start fixture)"
                              : "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        } else {
            PostgresTestServer own;
            if (StartPostgres(own, failure)) {
                server = own;
                // Statics are destroyed in reverse order, so this one, made after `server`, still
                // finds it alive at exit. It exists only for a server started here; the fixture's
                // is left running for other processes.
                static struct Stopper {
                    ~Stopper() {
                        if (server) StopPostgres(*server);
                    }
                } stopper;
            } else {
                // Removes the folder a failed start may have left behind.
                StopPostgres(own);
            }
        }
    }
    message = failure;
    return server ? &*server : nullptr;
}

// template0 takes no connections, so no open session can block the copy, and nothing added to
// template1 ends up in a test's database.
bool CreateDatabase(const PostgresTestServer& server, const std::string& name, std::string& message) {
    // `name` is made by the fixture from its process id and a counter.
    return Sql(server, "CREATE DATABASE " + name + " TEMPLATE template0", message);
}

// FORCE ends sessions still open on the database, which would otherwise make the drop fail. The
// outcome is ignored, as the whole cluster is removed in the end.
void DropDatabase(const PostgresTestServer& server, const std::string& name) {
    std::string ignored;
    (void)Sql(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", ignored);
}

}  // namespace varn::backend::test
