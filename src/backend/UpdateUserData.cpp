/*
 * Sends one key and value, and sends them again from the answer handler after a failure. Start
 * creates the object and calls Send; each request's callback holds a shared pointer to it, so the
 * object lives from attempt to attempt without an outside owner.
 */
#include "src/backend/UpdateUserData.h"

#include "sdk/backend/BackendClient.h"

namespace varn {

UpdateUserData::UpdateUserData(backend::BackendClient& client, IsOnline isOnline, std::string key,
                               std::string value, bool isPrivate)
    : _client(client),
      _isOnline(std::move(isOnline)),
      _key(std::move(key)),
      _value(std::move(value)),
      _isPrivate(isPrivate) {}

std::shared_ptr<UpdateUserData> UpdateUserData::Start(backend::BackendClient& client, IsOnline isOnline,
                                                      std::string key, std::string value, bool isPrivate) {
    // A shared pointer must own the object before Send runs, since shared_from_this needs an
    // owner. The private constructor rules out make_shared.
    std::shared_ptr<UpdateUserData> write(
        new UpdateUserData(client, std::move(isOnline), std::move(key), std::move(value), isPrivate));
    write->Send();
    return write;
}

void UpdateUserData::Send() {
    // The pending callback holds the object: it lives exactly as long as a request is out.
    auto self = shared_from_this();
    _client.UpdatePlayerData({{_key, _value}},
                             _isPrivate ? backend::DataPermission::Private : backend::DataPermission::Public,
                             [self](Result<backend::Done> answer) {
                                 if (answer.ok()) {
                                     // After success, anyone still holding the pointer reads an
                                     // empty key and value.
                                     self->_key.clear();
                                     self->_value.clear();
                                     return;
                                 }
                                 if (!self->_isOnline()) return;
                                 // Starting from 5, the first five failures leave 4, 3, 2, 1 and 0
                                 // and each sends again; the sixth leaves -1 and stops.
                                 if (--self->_updateUserDataRetryCount >= 0) self->Send();
                             });
}

}  // namespace varn
