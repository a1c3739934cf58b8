/*
 * Claims the data directory for one daemon and publishes the bound ports there. Acquire comes
 * first, since the lock is what keeps a second daemon from overwriting ports.json; the lock lasts
 * as long as _lockFd stays open.
 */
#include "apps/varnd/DataDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace varnd {

DataDir::~DataDir() {
    if (_lockFd >= 0) close(_lockFd);  // releases the lock
}

varn::Status DataDir::Acquire() {
    std::error_code ec;
    std::filesystem::create_directories(_path, ec);
    if (ec) return varn::Status::Fail(1, "cannot create the data directory " + _path + ": " + ec.message());
    const std::string lockPath = _path + "/varnd.lock";
    _lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (_lockFd < 0) return varn::Status::Fail(1, "cannot open " + lockPath + ": " + std::strerror(errno));
    // LOCK_NB makes a second daemon fail at once instead of waiting for the first to end.
    if (flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        close(_lockFd);
        _lockFd = -1;
        return varn::Status::Fail(1, "another varnd is running on " + _path + " (it holds varnd.lock)");
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Written only after the lock is held, so a refused daemon leaves the holder's pid alone.
    // Truncating first keeps digits of a longer old pid from staying behind.
    if (ftruncate(_lockFd, 0) == 0 && write(_lockFd, pid.data(), pid.size()) < 0) {
        // The pid is only informative; the lock itself is what counts.
    }
    return varn::Success();
}

varn::Status DataDir::WritePorts(const BoundPorts& ports) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [name, port] : ports) j[name] = port;
    const std::string final = _path + "/ports.json";
    // The temporary file sits in the same directory, because rename is atomic only within one file
    // system.
    const std::string temp = final + ".tmp";
    {
        // The inner scope closes the stream before the rename below.
        std::ofstream out(temp, std::ios::trunc);
        out << j.dump(2) << "\n";
        out.flush();
        if (!out) return varn::Status::Fail(1, "cannot write " + temp);
    }
    if (std::rename(temp.c_str(), final.c_str()) != 0)
        return varn::Status::Fail(1, "cannot rename " + temp + " to " + final + ": " + std::strerror(errno));
    return varn::Success();
}

void DataDir::RemovePorts() {
    std::error_code ec;
    // With the error_code overload a failed removal does not throw.
    std::filesystem::remove(_path + "/ports.json", ec);
}

}  // namespace varnd
