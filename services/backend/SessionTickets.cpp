/*
 * Holds sessions in two maps that must agree: digest to session for lookups, and account to its
 * digests, oldest first, for the per-account cap. Issue and Restore add to both, while End and the
 * sweep remove from both.
 */
#include "services/backend/SessionTickets.h"

#include "services/backend/SecretText.h"

#include <algorithm>

namespace varn::backend {

SessionTickets::Issued SessionTickets::Issue(int64_t account, int64_t nowMs) {
    // The sweep can erase account entries, so it runs before `list` refers to one.
    if (++_issuedSinceSweep >= 4096) SweepExpired(nowMs);
    Issued issued;
    issued.ticket = RandomHex(32);
    issued.digest = Sha256Hex(issued.ticket);
    issued.expiresAtMs = nowMs + _lifetimeMs;
    auto& list = _byAccount[account];
    while (list.size() >= _maxPerAccount) {
        // The map entry goes first, because the move on the next line leaves the string without
        // its digest.
        _byDigest.erase(list.front());
        issued.retired.push_back(std::move(list.front()));
        list.pop_front();
    }
    list.push_back(issued.digest);
    _byDigest[issued.digest] = Session{account, issued.expiresAtMs};
    return issued;
}

void SessionTickets::Restore(std::string digest, int64_t account, int64_t expiresAtMs) {
    // A second restore of one digest would list it twice and use up two places under the cap.
    if (_byDigest.count(digest)) return;
    auto& list = _byAccount[account];
    while (list.size() >= _maxPerAccount) {
        _byDigest.erase(list.front());
        list.pop_front();
    }
    list.push_back(digest);
    _byDigest[std::move(digest)] = Session{account, expiresAtMs};
}

std::optional<int64_t> SessionTickets::Authenticate(std::string_view ticket, int64_t nowMs) {
    // Issued tickets are 32 random bytes in hex, so any other length is refused without hashing.
    if (ticket.size() != 64) return std::nullopt;
    auto it = _byDigest.find(Sha256Hex(ticket));
    if (it == _byDigest.end()) return std::nullopt;
    if (it->second.expiresAtMs <= nowMs) return std::nullopt;  // swept later
    return it->second.account;
}

// Expiry is not checked here: an expired ticket that no sweep has removed yet is ended too and its
// digest returned.
std::optional<std::string> SessionTickets::End(std::string_view ticket) {
    if (ticket.size() != 64) return std::nullopt;
    std::string digest = Sha256Hex(ticket);
    auto it = _byDigest.find(digest);
    if (it == _byDigest.end()) return std::nullopt;
    auto acc = _byAccount.find(it->second.account);
    if (acc != _byAccount.end()) {
        auto& list = acc->second;
        list.erase(std::remove(list.begin(), list.end(), digest), list.end());
        if (list.empty()) _byAccount.erase(acc);
    }
    _byDigest.erase(it);
    return digest;
}

void SessionTickets::SweepExpired(int64_t nowMs) {
    _issuedSinceSweep = 0;
    for (auto acc = _byAccount.begin(); acc != _byAccount.end();) {
        auto& list = acc->second;
        while (!list.empty()) {
            auto it = _byDigest.find(list.front());
            // Digests are listed oldest first with one shared lifetime, so the first live one ends
            // the scan of this account.
            if (it != _byDigest.end() && it->second.expiresAtMs > nowMs) break;
            if (it != _byDigest.end()) _byDigest.erase(it);
            list.pop_front();
        }
        acc = list.empty() ? _byAccount.erase(acc) : std::next(acc);
    }
}

}  // namespace varn::backend
