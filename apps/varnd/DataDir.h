// DataDir: the daemon's hold on its data directory: an exclusive lock (DIR/varnd.lock, flock)
// so a second daemon on the same directory refuses to start, and DIR/ports.json, written
// atomically (temporary file, then rename) so a reader never sees half a file.
#pragma once

#include <string>

#include "apps/varnd/HostedService.h"
#include "base/Result.h"

namespace varnd {

class DataDir {
  public:
    explicit DataDir(std::string path) : _path(std::move(path)) {}
    ~DataDir();
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;

    // Creates the directory if needed and takes the lock; fails when another daemon holds it.
    varn::Status Acquire();
    varn::Status WritePorts(const BoundPorts& ports);
    void RemovePorts();
    const std::string& path() const { return _path; }

  private:
    std::string _path;
    int _lockFd = -1;
};

}  // namespace varnd
