/*
 * Lets several processes share session tickets, rate-limit buckets, ranked boards and profile
 * fields through one Redis. Changes that must read before they write run as Lua scripts, which
 * Redis executes as one atomic step. The methods build keys from the prefix, send a script or a
 * command, and check the reply's shape while turning it into typed results, with IntOf, SessionOf
 * and Window doing the shared parsing. A board call answers Missing until LoadBoard has set the
 * board's marker, after which the caller can repeat it. Apply returns the entry it replaced, and
 * Undo needs exactly that to put it back.
 */
#include "services/backend/SharedBackendState.h"

#include <charconv>
#include <cstdio>

#include "services/backend/BackendErrors.h"

namespace varn::backend {

using redis::Reply;
using redis::Script;

namespace {

// Keeps the client's message but replaces its code, so callers see one code for a failed store
// call whatever went wrong underneath.
Error Unavailable(const Error& e) {
    return Error{Code(BackendError::ServiceUnavailable), e.message};
}

// `what` ends the sentence, so it has to be a noun phrase such as "a login". The code is the same
// as Unavailable's, so only the message tells a malformed reply from a failed call.
Error Garbled(const std::string& what) {
    return Error{Code(BackendError::ServiceUnavailable),
                 "the shared store answered something unexpected to " + what};
}

// True only when the whole text is one decimal int64. "12x" fails but still leaves 12 in `*out`,
// while empty or out-of-range text leaves `*out` as it was, so read it only after a true answer.
bool ToInt(const std::string& text, int64_t* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    // The pointer check is what rejects trailing characters: from_chars stops at the first one it
    // cannot use and still reports success.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A reply element as an integer, whether Redis sent it as an integer or as text.
bool IntOf(const Reply& r, int64_t* out) {
    if (r.kind == Reply::Kind::Integer) {
        *out = r.integer;
        return true;
    }
    // Kinds other than these, such as an array, answer false and leave `*out` alone.
    return (r.kind == Reply::Kind::String || r.kind == Reply::Kind::Status) && ToInt(r.text, out);
}

// Member: 16 hex digits of seq, 16 of the row.
bool RowOfMember(const std::string& member, int64_t* row) {
    // The exact length makes the fixed offsets below valid. Seq 5 and row 42 make
    // "0000000000000005000000000000002a", whose last 16 digits read back as 42.
    if (member.size() != 32) return false;
    uint64_t v = 0;
    const auto r = std::from_chars(member.data() + 16, member.data() + 32, v, 16);
    // A character that is not a hex digit in the middle would end the parse early without an
    // error, so the end position is checked too.
    if (r.ec != std::errc() || r.ptr != member.data() + 32) return false;
    *row = static_cast<int64_t>(v);
    return true;
}

// Scores are minus the value; Redis writes them as integers when they are.
bool ValueOfScore(const std::string& score, int64_t* value) {
    int64_t s = 0;
    // "-120" becomes 120. A score with a fraction or an exponent does not parse as an integer and
    // is refused rather than rounded.
    if (!ToInt(score, &s)) return false;
    *value = -s;
    return true;
}

// Lua numbers are doubles: every integer handed back goes through %d, never tostring (which
// writes -0 and exponents).
const Script kPutSession(R"lua(
-- KEYS: the ticket, the account's tickets; ARGV: digest, row, expiresAt, ttl, max, ticket prefix
redis.call('SET', KEYS[1], ARGV[2] .. ' ' .. ARGV[3], 'PX', ARGV[4])
local order = redis.call('INCR', ARGV[6] .. 'order')
redis.call('ZADD', KEYS[2], order, ARGV[1])
local live = {}
for _, d in ipairs(redis.call('ZRANGE', KEYS[2], 0, -1)) do
  if redis.call('EXISTS', ARGV[6] .. d) == 1 then live[#live + 1] = d else redis.call('ZREM', KEYS[2], d) end
end
local retired = {}
local over = #live - tonumber(ARGV[5])
for i = 1, over do
  redis.call('DEL', ARGV[6] .. live[i])
  redis.call('ZREM', KEYS[2], live[i])
  retired[#retired + 1] = live[i]
end
redis.call('PEXPIRE', KEYS[2], ARGV[4])
return retired
)lua");

// The token bucket of RateLimiter, in Redis. Times are the daemons' clocks (a clock behind the
// last one to act refills nothing); a bucket lives as long as it takes to fill up again.
#define VARN_TAKE_FROM_BUCKET                                                                         \
    "local function take(key, rate, burst, now)\n"                                                    \
    "  if rate <= 0 then return true end\n"                                                           \
    "  local b = redis.call('HMGET', key, 't', 'at')\n"                                               \
    "  local tokens, at = tonumber(b[1]), tonumber(b[2])\n"                                           \
    "  if not tokens or not at then tokens, at = burst, now end\n"                                    \
    "  local elapsed = now - at\n"                                                                    \
    "  if elapsed < 0 then elapsed = 0 end\n"                                                         \
    "  tokens = math.min(burst, tokens + elapsed * rate / 1000)\n"                                    \
    "  local ok = tokens >= 1\n"                                                                      \
    "  if ok then tokens = tokens - 1 end\n"                                                          \
    "  redis.call('HSET', key, 't', string.format('%.9f', tokens), 'at', string.format('%d', now))\n" \
    "  redis.call('PEXPIRE', key, math.ceil((burst - tokens) * 1000 / rate) + 1000)\n"                \
    "  return ok\n"                                                                                   \
    "end\n"

// The macro's text is joined to the script at compile time, so kTake and kAdmit run the same
// bucket code. With rate 2, burst 10 and 4 tokens left, a call 1500 ms later finds 4 + 1500 * 2 /
// 1000 = 7, leaves 6, and sets an expiry of (10 - 6) * 1000 / 2 + 1000 = 3000 ms. A refusal also
// writes back the refilled fraction, so waiting is not lost. The explicit 1 or 0 matters because
// Redis turns a Lua false into nil, which Take would reject.
const Script kTake(VARN_TAKE_FROM_BUCKET R"lua(
-- KEYS: the bucket; ARGV: rate, burst, now
if take(KEYS[1], tonumber(ARGV[1]), tonumber(ARGV[2]), tonumber(ARGV[3])) then return 1 end
return 0
)lua");

// The account is known only from the ticket's value, "row expiry", so the script gets a key prefix
// and appends the row itself. Because the read and the delete are one step, only one of two
// concurrent calls for a ticket gets 1. A ticket that has already expired answers 0; its digest
// stays in the account's set until PutSession prunes it or the set expires.
const Script kEndSession(R"lua(
-- KEYS: the ticket; ARGV: digest, prefix of account ticket sets
local v = redis.call('GET', KEYS[1])
if not v then return 0 end
redis.call('DEL', KEYS[1])
local row = string.match(v, '^(%d+) ')
if row then redis.call('ZREM', ARGV[2] .. row, ARGV[1]) end
return 1
)lua");

// An entry with the same or a newer seq stays. An older one must first leave the sorted set,
// because the seq is part of the member's name and ZADD would otherwise add a second entry for the
// row. For example, row 42 held at seq 5 and loaded at seq 9 ends at 9, and a later load at seq 7
// changes nothing. The counter is only ever raised here, so the next INCR lies above the given
// maximum.
const Script kLoadBoard(R"lua(
-- KEYS: board, members, loaded marker, seq; ARGV: max seq, then row, value, seq triples
for i = 2, #ARGV, 3 do
  local row, v, s = ARGV[i], tonumber(ARGV[i + 1]), tonumber(ARGV[i + 2])
  local old = redis.call('HGET', KEYS[2], row)
  local keep = false
  if old then
    if tonumber(string.sub(old, 1, 16), 16) >= s then keep = true else redis.call('ZREM', KEYS[1], old) end
  end
  if not keep then
    local m = string.format('%016x%016x', s, tonumber(row))
    redis.call('ZADD', KEYS[1], string.format('%d', -v), m)
    redis.call('HSET', KEYS[2], row, m)
  end
end
local cur = tonumber(redis.call('GET', KEYS[4]) or '0')
if cur < tonumber(ARGV[1]) then redis.call('SET', KEYS[4], ARGV[1]) end
return 1
)lua");

// The first value of an account is stored as given, whatever the aggregation. Later, 'highest'
// with 100 held and 80 sent stays at 100, and 'sum' is clamped to the 32-bit range, so 2147483600
// + 100 becomes 2147483647. An unchanged value returns before INCR, so the account keeps its older
// seq and with it its place among equal values. A changed one answers the old member and value as
// well, for Undo.
const Script kApply(R"lua(
-- KEYS: board, members, loaded marker, seq; ARGV: row, value, last|highest|sum
if redis.call('EXISTS', KEYS[3]) == 0 then return {0} end
local row, value = ARGV[1], tonumber(ARGV[2])
local old = redis.call('HGET', KEYS[2], row)
local nextv, oldv = value, 0
if old then
  oldv = -tonumber(redis.call('ZSCORE', KEYS[1], old))
  if ARGV[3] == 'highest' then nextv = math.max(oldv, value)
  elseif ARGV[3] == 'sum' then nextv = math.min(math.max(oldv + value, -2147483648), 2147483647) end
  if nextv == oldv then return {1, 0, string.format('%d', nextv)} end
  redis.call('ZREM', KEYS[1], old)
end
local seq = redis.call('INCR', KEYS[4])
local member = string.format('%016x%016x', seq, tonumber(row))
redis.call('ZADD', KEYS[1], string.format('%d', -nextv), member)
redis.call('HSET', KEYS[2], row, member)
return {1, 1, string.format('%d', nextv), string.format('%d', seq), member, old or '', string.format('%d', oldv)}
)lua");

// A change that alters the value gets a fresh seq and so a new member name; if the hash no longer
// holds the member of the change being undone, a later change has replaced it and the script
// leaves the board alone. Otherwise the old member returns under its old seq, so the account
// regains its former place among equal values. The spent seq is not handed back; a gap does no
// harm, since only the order counts.
const Script kUndo(R"lua(
-- KEYS: board, members; ARGV: row, member set, member before ('' for none), value before
if redis.call('HGET', KEYS[2], ARGV[1]) ~= ARGV[2] then return 0 end
redis.call('ZREM', KEYS[1], ARGV[2])
if ARGV[3] == '' then
  redis.call('HDEL', KEYS[2], ARGV[1])
else
  redis.call('ZADD', KEYS[1], string.format('%d', -tonumber(ARGV[4])), ARGV[3])
  redis.call('HSET', KEYS[2], ARGV[1], ARGV[3])
end
return 1
)lua");

// Every read answers each entry with the name and avatar of its account (nil when never
// stored), so a leaderboard costs one round trip. `around` starts its window half a window above
// the account and never runs past the end; an account without a value sees the end of the
// board, where it would enter.
#define VARN_WINDOWS                                                                        \
    "local function window(profiles, items, out)\n"                                         \
    "  if #items == 0 then return out end\n"                                                \
    "  local fields = {}\n"                                                                 \
    "  for i = 1, #items, 2 do\n"                                                           \
    "    local row = string.format('%d', tonumber(string.sub(items[i], 17), 16))\n"         \
    "    fields[#fields + 1] = 'n' .. row; fields[#fields + 1] = 'a' .. row\n"              \
    "  end\n"                                                                               \
    "  local p = redis.call('HMGET', profiles, unpack(fields))\n"                           \
    "  for i = 1, #items, 2 do\n"                                                           \
    "    out[#out + 1] = items[i]; out[#out + 1] = items[i + 1]\n"                          \
    "    out[#out + 1] = p[i]; out[#out + 1] = p[i + 1]\n"                                  \
    "  end\n"                                                                               \
    "  return out\n"                                                                        \
    "end\n"                                                                                 \
    "local function around(board, members, loaded, profiles, row, count)\n"                 \
    "  if redis.call('EXISTS', loaded) == 0 then return {0} end\n"                          \
    "  local size = redis.call('ZCARD', board)\n"                                           \
    "  local lastStart = 0\n"                                                               \
    "  if size > count then lastStart = size - count end\n"                                 \
    "  local start = lastStart\n"                                                           \
    "  local m = redis.call('HGET', members, row)\n"                                        \
    "  if m then\n"                                                                         \
    "    local rank = redis.call('ZRANK', board, m)\n"                                      \
    "    if rank then\n"                                                                    \
    "      start = rank - math.floor(count / 2)\n"                                          \
    "      if start < 0 then start = 0 end\n"                                               \
    "      if start > lastStart then start = lastStart end\n"                               \
    "    end\n"                                                                             \
    "  end\n"                                                                               \
    "  local items = redis.call('ZRANGE', board, start, start + count - 1, 'WITHSCORES')\n" \
    "  return window(profiles, items, {1, start})\n"                                        \
    "end\n"

// The marker is tested first because ZRANGE answers an empty list both for a missing board and for
// an empty one; here the first gives {0} and the second {1, start}. ZRANGE includes its end index,
// hence the minus one: start 20 and count 10 read positions 20 to 29.
const Script kRange(VARN_WINDOWS R"lua(
-- KEYS: board, members, loaded marker, profiles; ARGV: start, count
if redis.call('EXISTS', KEYS[3]) == 0 then return {0} end
local start, count = tonumber(ARGV[1]), tonumber(ARGV[2])
return window(KEYS[4], redis.call('ZRANGE', KEYS[1], start, start + count - 1, 'WITHSCORES'), {1, start})
)lua");

// With 100 entries and a count of 10 the last start is 90. Rank 50 then starts the window at 45,
// rank 2 is held at 0, and rank 97 would give 92 but is held at 90. An account without an entry
// also starts at 90.
const Script kAround(VARN_WINDOWS R"lua(
-- KEYS: board, members, loaded marker, profiles; ARGV: row, count
return around(KEYS[1], KEYS[2], KEYS[3], KEYS[4], ARGV[1], tonumber(ARGV[2]))
)lua");

// A request with a ticket: its address's token, the ticket, its account's token, and (when
// asked) a board's window around the account, in one round trip.
const Script kAdmit(VARN_TAKE_FROM_BUCKET VARN_WINDOWS R"lua(
-- KEYS: the address's bucket, the ticket, then a board's keys (board, members, loaded marker,
-- profiles) when its window around the account is asked for; ARGV: now, address rate, burst
-- (rate 0: none), account rate, burst, prefix of account buckets, the window's size ('': none)
local now = tonumber(ARGV[1])
if not take(KEYS[1], tonumber(ARGV[2]), tonumber(ARGV[3]), now) then return {0} end
local v = redis.call('GET', KEYS[2])
if not v then return {1} end
local row = string.match(v, '^(%d+) ')
if row and not take(ARGV[6] .. row, tonumber(ARGV[4]), tonumber(ARGV[5]), now) then return {1, v, 0} end
if not row or ARGV[7] == '' then return {1, v, 1} end
local out = {1, v, 1}
for _, e in ipairs(around(KEYS[3], KEYS[4], KEYS[5], KEYS[6], row, tonumber(ARGV[7]))) do out[#out + 1] = e end
return out
)lua");

// An account without a rank still gets four elements, so the reader can find an account's data by
// its index. The missing profile fields are false and not nil, because a nil would end the array
// when Redis converts it. The '0' is there so that the score still parses.
const Script kLookup(R"lua(
-- KEYS: board, members, loaded marker, profiles; ARGV: rows
if redis.call('EXISTS', KEYS[3]) == 0 then return {0} end
local out = {1}
for i = 1, #ARGV do
  local m = redis.call('HGET', KEYS[2], ARGV[i])
  local rank = m and redis.call('ZRANK', KEYS[1], m)
  if rank then
    local p = redis.call('HMGET', KEYS[4], 'n' .. ARGV[i], 'a' .. ARGV[i])
    out[#out + 1] = rank
    out[#out + 1] = redis.call('ZSCORE', KEYS[1], m)
    out[#out + 1] = p[1]
    out[#out + 1] = p[2]
  else
    out[#out + 1] = -1
    out[#out + 1] = '0'
    out[#out + 1] = false
    out[#out + 1] = false
  end
end
return out
)lua");

// A nil field leaves the optional empty, while a stored empty string is kept as a present value,
// so the two stay distinguishable.
void ProfileOf(const Reply& name, const Reply& avatar, SharedBackendState::Profile& out) {
    if (!name.nil()) out.displayName = name.text;
    if (!avatar.nil()) out.avatarUrl = avatar.text;
}

// {1, start, then member, score, name, avatar for each entry} into positioned rows.
Result<IfLoaded<std::vector<SharedBackendState::Ranked>>> Window(const Reply& r, const char* what) {
    using Out = IfLoaded<std::vector<SharedBackendState::Ranked>>;
    int64_t loaded = 0, start = 0;
    if (r.kind != Reply::Kind::Array || r.elements.empty() || !IntOf(r.elements[0], &loaded))
        return Garbled(what);
    // {0} is a valid answer meaning the board is not loaded, so it must be told apart before the
    // checks on length.
    if (loaded == 0) return Out::Missing();
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // reply. A negative start is refused as it would become a huge position once cast.
    if (r.elements.size() < 2 || !IntOf(r.elements[1], &start) || start < 0 ||
        (r.elements.size() - 2) % 4 != 0)
        return Garbled(what);
    std::vector<SharedBackendState::Ranked> rows;
    rows.reserve((r.elements.size() - 2) / 4);
    for (std::size_t i = 2; i + 3 < r.elements.size(); i += 4) {
        SharedBackendState::Ranked row;
        // rows.size() is the number of entries already parsed, so a window starting at 45 numbers
        // them 45, 46 and so on. Positions count from zero.
        row.position = static_cast<std::size_t>(start) + rows.size();
        // One unreadable entry fails the whole window: skipping it would move the positions of the
        // entries after it.
        if (!RowOfMember(r.elements[i].text, &row.account) ||
            !ValueOfScore(r.elements[i + 1].text, &row.value))
            return Garbled(what);
        ProfileOf(r.elements[i + 2], r.elements[i + 3], row.profile);
        rows.push_back(std::move(row));
    }
    return Out::Of(std::move(rows));
}

}  // namespace

// A malformed url and a failed connection both come back as Unavailable, and an object is made
// only once the client has connected.
Result<std::unique_ptr<SharedBackendState>> SharedBackendState::Connect(const std::string& url,
                                                                        std::string prefix,
                                                                        redis::RedisOptions options) {
    auto address = redis::ParseRedisUrl(url);
    if (!address) return Unavailable(address.error());
    auto client = redis::RedisClient::Connect(std::move(address).value(), options);
    if (!client) return Unavailable(client.error());
    return std::make_unique<SharedBackendState>(std::move(client).value(), std::move(prefix));
}

// The prefix is joined to key names as it stands, so any separator must be part of it: "x:" gives
// ticket keys that start with "x:t:".
SharedBackendState::SharedBackendState(std::unique_ptr<redis::RedisClient> client, std::string prefix)
    : _client(std::move(client)), _prefix(std::move(prefix)) {}

// ---- sessions ----

Result<std::vector<std::string>> SharedBackendState::PutSession(const SessionRecord& session, int64_t nowMs,
                                                                std::size_t maxPerAccount) {
    // Redis refuses an expiry of zero or less, so a session already past its end is stored for 1
    // ms instead of failing the call.
    const int64_t ttl = std::max<int64_t>(1, session.expiresAtMs - nowMs);
    const std::string row = std::to_string(session.account);
    // The set of an account's tickets is scored by a counter, so it lists the oldest first and
    // does not depend on the daemons' clocks. Digests whose ticket key has expired are dropped
    // before counting; with 5 live tickets and a maximum of 3, the first two are retired. The
    // ticket prefix goes in as an argument too, because the script builds the keys of those other
    // tickets itself.
    auto r = _client->Eval(kPutSession, {_prefix + "t:" + session.digest, _prefix + "ta:" + row},
                           {session.digest, row, std::to_string(session.expiresAtMs), std::to_string(ttl),
                            std::to_string(maxPerAccount), _prefix + "t:"});
    if (!r) return Unavailable(r.error());
    std::vector<std::string> retired;
    if (r.value().kind != Reply::Kind::Array) return Garbled("a login");
    for (auto& e : r.value().elements) retired.push_back(std::move(e.text));
    return retired;
}

namespace {

// A ticket's value, "row expiry".
Result<std::optional<SessionRecord>> SessionOf(const std::string& digest, const Reply& r) {
    // No such ticket, or an expired one, is a successful answer with nothing in it. Errors are
    // kept for a value that cannot be read.
    if (r.nil()) return std::optional<SessionRecord>();
    const std::string& v = r.text;
    const auto space = v.find(' ');
    SessionRecord s;
    s.digest = digest;
    // "42 1700000000000" gives account 42 and that expiry. Everything after the first space must
    // be one number, so a value with a third part is refused.
    if (space == std::string::npos || !ToInt(v.substr(0, space), &s.account) ||
        !ToInt(v.substr(space + 1), &s.expiresAtMs))
        return Garbled("a session lookup");
    return std::optional<SessionRecord>(std::move(s));
}

// Nine significant digits keep slow rates accurate: one per hour becomes "0.000277777778", where
// std::to_string would stop at six decimals. An exponent, as in "1e-07", is fine because Lua's
// tonumber reads it.
std::string RateText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

}  // namespace

Result<std::optional<SessionRecord>> SharedBackendState::FindSession(const std::string& digest) {
    // No clock is needed here, since PutSession gave the key an expiry and Redis no longer returns
    // it after that.
    auto r = _client->Command({"GET", _prefix + "t:" + digest});
    if (!r) return Unavailable(r.error());
    return SessionOf(digest, r.value());
}

// ---- rate limits ----

Result<bool> SharedBackendState::Take(const Bucket& bucket, int64_t nowMs) {
    // A limit that is not enabled costs no round trip and creates no bucket.
    if (!bucket.limit.enabled()) return true;
    auto r = _client->Eval(
        kTake, {_prefix + "rl:" + bucket.key},
        {RateText(bucket.limit.perSecond), RateText(bucket.limit.burst), std::to_string(nowMs)});
    if (!r) return Unavailable(r.error());
    if (r.value().kind != Reply::Kind::Integer) return Garbled("a rate limit");
    return r.value().integer == 1;
}

// The script stops at the first refusal, and the length of its reply tells how far it got: {0} for
// a refused address, {1} for no ticket, {1, value, 0} for a refused account, and {1, value, 1}
// with an optional window after it. Fields not reached keep their defaults, so read addressAllowed
// first, then session, then accountAllowed: a refused address still shows accountAllowed as true.
Result<SharedBackendState::Admission> SharedBackendState::Admit(const std::optional<Bucket>& address,
                                                                const std::string& ticketDigest,
                                                                const std::string& accountKind,
                                                                RateLimit accountLimit, int64_t nowMs,
                                                                const std::optional<AroundAsk>& around) {
    const RateLimit none{};
    const RateLimit& byAddress = address ? address->limit : none;
    // The script expects the ticket as its second key, so "-" holds the first place when there is
    // no address bucket. take() lets a rate of zero or less pass before it touches the key.
    std::vector<std::string> keys = {_prefix + "rl:" + (address ? address->key : std::string("-")),
                                     _prefix + "t:" + ticketDigest};
    if (around) {
        auto board = BoardKeys(around->board);
        // The last of BoardKeys is the seq counter, which only the writing scripts use. The
        // reading ones expect the profiles hash in that place.
        board.back() = _prefix + "p";
        keys.insert(keys.end(), board.begin(), board.end());
    }
    // The script appends the row directly to the last prefix, so kind "u:" and row 42 use the same
    // bucket as Take with the key "u:42". An empty window size means that no board is read and
    // that no board keys were passed.
    auto r = _client->Eval(kAdmit, keys,
                           {std::to_string(nowMs), RateText(byAddress.perSecond), RateText(byAddress.burst),
                            RateText(accountLimit.perSecond), RateText(accountLimit.burst),
                            _prefix + "rl:" + accountKind, around ? std::to_string(around->count) : ""});
    if (!r) return Unavailable(r.error());
    auto& e = r.value().elements;
    int64_t allowed = 0;
    if (r.value().kind != Reply::Kind::Array || e.empty() || !IntOf(e[0], &allowed))
        return Garbled("a request");
    Admission a;
    a.addressAllowed = allowed == 1;
    // A lone 1 means the address passed but the ticket was not found; the session stays empty and
    // no account token was taken.
    if (!a.addressAllowed || e.size() == 1) return a;
    // `allowed` is reused here for the account's answer; the address's has already been copied
    // out.
    if (e.size() < 3 || !IntOf(e[2], &allowed)) return Garbled("a request");
    VARN_TRY(session, SessionOf(ticketDigest, e[1]));
    a.session = std::move(session);
    a.accountAllowed = allowed == 1;
    // Elements from the fourth on have the same layout as a reply of kAround, including a single 0
    // for a board that is not loaded, so Window can parse them once they stand in an array of
    // their own. After a refused account there are none, and `around` looks the same as for an
    // unloaded board.
    if (e.size() > 3) {
        Reply window;
        window.kind = Reply::Kind::Array;
        window.elements.assign(std::make_move_iterator(e.begin() + 3), std::make_move_iterator(e.end()));
        VARN_TRY(rows, Window(window, "a leaderboard read"));
        a.around = std::move(rows);
    }
    return a;
}

Result<bool> SharedBackendState::EndSession(const std::string& digest) {
    // The set prefix is passed without a row, which kEndSession takes from the ticket's value.
    auto r = _client->Eval(kEndSession, {_prefix + "t:" + digest}, {digest, _prefix + "ta:"});
    if (!r) return Unavailable(r.error());
    return r.value().integer == 1;
}

// ---- boards ----

std::string SharedBackendState::BoardKey(const Board& b, const char* kind) const {
    // With prefix "x:", kind "lb", statistic "kills" and version 3 the key is "x:lb:kills:3".
    return _prefix + kind + ":" + b.statistic + ":" + std::to_string(b.version);
}

// The order is fixed by the scripts, which address these as KEYS[1] to KEYS[4]: sorted set,
// row-to-member hash, loaded marker, seq counter. The counter's key names no board, so the boards
// under one prefix draw from the same sequence.
std::vector<std::string> SharedBackendState::BoardKeys(const Board& b) const {
    return {BoardKey(b, "lb"), BoardKey(b, "lbm"), BoardKey(b, "lbr"), _prefix + "seq"};
}

// The marker is written only after the last batch, so a first load is not visible half done. If a
// batch fails, the marker is not set by this call, and a repeated load merges over the entries
// already written.
Status SharedBackendState::LoadBoard(const Board& board, const std::vector<StatisticRecord>& entries,
                                     int64_t maxSeq) {
    // Batches keep each script short, so other daemons' calls are not held up by a large load.
    constexpr std::size_t kBatch = 2000;
    std::size_t i = 0;
    // The body runs at least once, so an empty list still raises the seq counter and the board is
    // then marked as loaded.
    do {
        std::vector<std::string> args{std::to_string(maxSeq)};
        // `i` carries on across batches while `end` is fixed at the start of each: 4500 entries go
        // out as 2000, 2000 and 500.
        for (const std::size_t end = std::min(entries.size(), i + kBatch); i < end; ++i) {
            args.push_back(std::to_string(entries[i].account));
            args.push_back(std::to_string(entries[i].value));
            args.push_back(std::to_string(entries[i].seq));
        }
        if (auto r = _client->Eval(kLoadBoard, BoardKeys(board), args); !r) return Unavailable(r.error());
    } while (i < entries.size());
    if (auto r = _client->Command({"SET", BoardKey(board, "lbr"), "1"}); !r) return Unavailable(r.error());
    return Success();
}

// Entries, hash and marker get the same expiry, so that the marker does not stay behind and vouch
// for an empty board. The seq counter is left out because other boards draw from it. A ttl of zero
// or less is raised to 1 ms.
Status SharedBackendState::ExpireBoard(const Board& board, int64_t ttlMs) {
    const std::string ttl = std::to_string(std::max<int64_t>(1, ttlMs));
    auto r = _client->Pipeline({{"PEXPIRE", BoardKey(board, "lb"), ttl},
                                {"PEXPIRE", BoardKey(board, "lbm"), ttl},
                                {"PEXPIRE", BoardKey(board, "lbr"), ttl}});
    if (!r) return Unavailable(r.error());
    return Success();
}

Result<IfLoaded<SharedBackendState::Applied>> SharedBackendState::Apply(const Board& board, int64_t account,
                                                                        int64_t value,
                                                                        Aggregation aggregation) {
    // These words must match the ones kApply compares with. It tests for 'highest' and 'sum' and
    // treats the rest as a plain replacement.
    const char* how = aggregation == Aggregation::Highest ? "highest"
                      : aggregation == Aggregation::Sum   ? "sum"
                                                          : "last";
    auto r = _client->Eval(kApply, BoardKeys(board), {std::to_string(account), std::to_string(value), how});
    if (!r) return Unavailable(r.error());
    const auto& e = r.value().elements;
    int64_t loaded = 0, changed = 0;
    if (r.value().kind != Reply::Kind::Array || e.empty() || !IntOf(e[0], &loaded))
        return Garbled("a statistic update");
    if (loaded == 0) return IfLoaded<Applied>::Missing();
    Applied a;
    // An unchanged value is answered with three elements and a changed one with seven, so the
    // longer layout is checked only below.
    if (e.size() < 3 || !IntOf(e[1], &changed) || !IntOf(e[2], &a.value))
        return Garbled("a statistic update");
    a.changed = changed == 1;
    if (a.changed) {
        if (e.size() < 7 || !IntOf(e[3], &a.seq) || !IntOf(e[6], &a.oldValue))
            return Garbled("a statistic update");
        // These are kept as opaque text for Undo. oldMember is empty when the account had no entry
        // before, which tells kUndo to remove the entry instead of restoring one.
        a.member = e[4].text;
        a.oldMember = e[5].text;
    }
    return IfLoaded<Applied>::Of(std::move(a));
}

Status SharedBackendState::Undo(const Board& board, int64_t account, const Applied& applied) {
    // An unchanged result wrote nothing to Redis and carries no member to look for.
    if (!applied.changed) return Success();
    auto r = _client->Eval(
        kUndo, {BoardKey(board, "lb"), BoardKey(board, "lbm")},
        {std::to_string(account), applied.member, applied.oldMember, std::to_string(applied.oldValue)});
    if (!r) return Unavailable(r.error());
    // The script's 0, for an account changed again since, is not an error: the later change stands
    // and the caller gets success either way.
    return Success();
}

Result<IfLoaded<std::vector<SharedBackendState::Ranked>>> SharedBackendState::Range(const Board& board,
                                                                                    std::size_t start,
                                                                                    std::size_t count) {
    auto keys = BoardKeys(board);
    // kRange takes the profiles hash as its fourth key, in place of the seq counter.
    keys.back() = _prefix + "p";
    auto r = _client->Eval(kRange, keys, {std::to_string(start), std::to_string(count)});
    if (!r) return Unavailable(r.error());
    return Window(r.value(), "a leaderboard read");
}

Result<IfLoaded<std::vector<SharedBackendState::Ranked>>> SharedBackendState::Around(const Board& board,
                                                                                     int64_t account,
                                                                                     std::size_t count) {
    auto keys = BoardKeys(board);
    keys.back() = _prefix + "p";
    auto r = _client->Eval(kAround, keys, {std::to_string(account), std::to_string(count)});
    if (!r) return Unavailable(r.error());
    return Window(r.value(), "a leaderboard read");
}

// Answers follow the order of `accounts`, one for each, so a repeated account is answered twice
// and one without a value leaves an empty optional in its place.
Result<IfLoaded<std::vector<std::optional<SharedBackendState::Ranked>>>> SharedBackendState::Lookup(
    const Board& board, const std::vector<int64_t>& accounts) {
    using Out = IfLoaded<std::vector<std::optional<Ranked>>>;
    auto keys = BoardKeys(board);
    keys.back() = _prefix + "p";
    std::vector<std::string> args;
    args.reserve(accounts.size());
    for (int64_t a : accounts) args.push_back(std::to_string(a));
    auto r = _client->Eval(kLookup, keys, args);
    if (!r) return Unavailable(r.error());
    const auto& e = r.value().elements;
    int64_t loaded = 0;
    if (r.value().kind != Reply::Kind::Array || e.empty() || !IntOf(e[0], &loaded))
        return Garbled("a rank read");
    if (loaded == 0) return Out::Missing();
    // One marker element and four per account: three accounts need 13. The indexing below relies
    // on this check.
    if (e.size() != 1 + 4 * accounts.size()) return Garbled("a rank read");
    std::vector<std::optional<Ranked>> out;
    out.reserve(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        int64_t rank = 0;
        Ranked row;
        row.account = accounts[i];
        // For i = 1 the rank is at index 5, the score at 6, the name at 7 and the avatar at 8.
        if (!IntOf(e[1 + 4 * i], &rank) || !ValueOfScore(e[2 + 4 * i].text, &row.value))
            return Garbled("a rank read");
        // A rank of -1 marks an account with no entry; the 0 parsed as its value is a filler and
        // is dropped with the row.
        if (rank < 0) {
            out.emplace_back();
            continue;
        }
        row.position = static_cast<std::size_t>(rank);
        ProfileOf(e[3 + 4 * i], e[4 + 4 * i], row.profile);
        out.emplace_back(std::move(row));
    }
    return Out::Of(std::move(out));
}

// ---- profiles ----

Status SharedBackendState::PutDisplayName(int64_t account, const std::string& displayName) {
    // One hash holds the profiles of all accounts, with fields such as "n42" for the name and
    // "a42" for the avatar. The board scripts build the same field names, so a change here must be
    // made there too.
    auto r = _client->Command({"HSET", _prefix + "p", "n" + std::to_string(account), displayName});
    if (!r) return Unavailable(r.error());
    return Success();
}

Status SharedBackendState::PutAvatarUrl(int64_t account, const std::string& avatarUrl) {
    auto r = _client->Command({"HSET", _prefix + "p", "a" + std::to_string(account), avatarUrl});
    if (!r) return Unavailable(r.error());
    return Success();
}

Result<std::vector<SharedBackendState::Profile>> SharedBackendState::Profiles(
    const std::vector<int64_t>& accounts) {
    std::vector<Profile> out;
    // Redis rejects an HMGET without fields, so an empty request is answered without a call.
    if (accounts.empty()) return out;
    std::vector<std::string> args{"HMGET", _prefix + "p"};
    for (int64_t a : accounts) {
        args.push_back("n" + std::to_string(a));
        args.push_back("a" + std::to_string(a));
    }
    auto r = _client->Command(args);
    if (!r) return Unavailable(r.error());
    auto& e = r.value().elements;
    // HMGET answers a nil for each absent field, even when the hash does not exist, so a sound
    // reply has exactly two elements per account.
    if (r.value().kind != Reply::Kind::Array || e.size() != 2 * accounts.size())
        return Garbled("a profile read");
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        Profile p;
        if (!e[2 * i].nil()) p.displayName = std::move(e[2 * i].text);
        if (!e[2 * i + 1].nil()) p.avatarUrl = std::move(e[2 * i + 1].text);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace varn::backend
