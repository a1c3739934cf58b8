// UpdateUserData: one write of one player data key, retried while the device is online. It
// sends at once when made; on a failure it sends again at once (no delay) as long as the device
// reports a network and retries are left, and gives up silently otherwise. At most six requests
// go out for one write: the first and five retries. Writes of the same key are independent and
// may complete in any order. The object keeps itself alive through its pending request and is
// freed when that ends; if the client goes away first, its callbacks never run.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace varn {

namespace backend {
class BackendClient;
}

class UpdateUserData : public std::enable_shared_from_this<UpdateUserData> {
  public:
    static constexpr int kRetries = 5;

    // Answers whether the device is online at the moment of a failure.
    using IsOnline = std::function<bool()>;

    // Makes the write and sends its first request.
    static std::shared_ptr<UpdateUserData> Start(backend::BackendClient& client, IsOnline isOnline,
                                                 std::string key, std::string value, bool isPrivate);

    int updateUserDataRetryCount() const { return _updateUserDataRetryCount; }
    const std::string& key() const { return _key; }
    const std::string& value() const { return _value; }
    bool isPrivate() const { return _isPrivate; }

  private:
    UpdateUserData(backend::BackendClient& client, IsOnline isOnline, std::string key, std::string value,
                   bool isPrivate);
    void Send();

    backend::BackendClient& _client;
    IsOnline _isOnline;
    int _updateUserDataRetryCount = kRetries;
    std::string _key;
    std::string _value;
    bool _isPrivate = true;
};

}  // namespace varn
