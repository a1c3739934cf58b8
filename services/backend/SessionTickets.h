// SessionTickets: the live login sessions of the backend. A ticket is 256 random bits (64 hex
// characters) handed to the client at login; every later request presents it and acts for the
// account it was issued to, until it expires. Only the SHA-256 of a ticket is kept, so a memory
// or log dump cannot be replayed. The owner stores each issued digest (and drops the retired
// ones) so that tickets outlive a restart, and restores them at start.
// Each account keeps at most `maxPerAccount` tickets; a new login retires the oldest.
// Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varn::backend {

class SessionTickets {
  public:
    SessionTickets(int64_t lifetimeMs, std::size_t maxPerAccount)
        : _lifetimeMs(lifetimeMs), _maxPerAccount(maxPerAccount) {}

    struct Issued {
        std::string ticket;
        std::string digest;
        int64_t expiresAtMs = 0;
        std::vector<std::string> retired;  // digests of the tickets this one replaced
    };
    Issued Issue(int64_t account, int64_t nowMs);
    // A ticket issued before a restart, by its digest; restore oldest first.
    void Restore(std::string digest, int64_t account, int64_t expiresAtMs);

    // The account a live ticket belongs to; nothing for an unknown or expired ticket.
    std::optional<int64_t> Authenticate(std::string_view ticket, int64_t nowMs);
    // Ends a ticket (a logout); answers its digest, nothing when it was not live.
    std::optional<std::string> End(std::string_view ticket);

    std::size_t size() const { return _byDigest.size(); }

  private:
    struct Session {
        int64_t account;
        int64_t expiresAtMs;
    };
    void SweepExpired(int64_t nowMs);

    int64_t _lifetimeMs;
    std::size_t _maxPerAccount;
    std::unordered_map<std::string, Session> _byDigest;
    std::unordered_map<int64_t, std::deque<std::string>> _byAccount;  // digests, oldest first
    std::size_t _issuedSinceSweep = 0;
};

}  // namespace varn::backend
