/*
 * Downloads a small resource by GET and hands it on only if it passes the checks. Fetch does the
 * network part: it splits the address by hand, rebuilds the query as parameters, and stops the
 * transfer from httplib's callbacks once the status or the size rules it out. FetchPicture then
 * requires the declared type and the leading bytes to agree, while FetchJson only requires that
 * the body parses.
 */
#include "sdk/http/PictureFetch.h"

#include <httplib.h>

#include <cctype>

#include "sdk/http/HttpJsonClient.h"

namespace varn::http {

namespace {

// Refusals carry the same code as transport failures, so a caller can tell them apart only by the
// message.
Error Refused(const std::string& why) {
    return Error{kHttpTransportError, "refused: " + why};
}

// %XX escapes undone (a malformed one is kept as it is).
std::string Decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hexadecimal, which also keeps stoi from throwing: "%41"
        // gives "A", while a final "%4" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

bool StartsWith(const std::string& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::string_view(bytes).substr(0, magic.size()) == magic;
}

// GETs the address within the limits; the body, the status and the Content-Type.
struct Fetched {
    std::string body;
    std::string type;
};

Result<Fetched> Fetch(std::string_view url, const PictureLimits& limits) {
    const bool secure = url.starts_with("https://");
    if (!secure && !url.starts_with("http://")) return Refused("not an http or https address");
    const std::string_view rest = url.substr(secure ? 8 : 7);
    const std::size_t slash = rest.find_first_of("/?");
    const std::string hostPort(rest.substr(0, slash));
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (path.front() == '?') path.insert(0, "/");
    // The query goes as parameters: the client encodes them itself, and would encode a '?'
    // left in the path.
    httplib::Params params;
    if (const std::size_t question = path.find('?'); question != std::string::npos) {
        std::string_view query = std::string_view(path).substr(question + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const std::size_t eq = pair.find('=');
            // A pair without '=' becomes a name with an empty value.
            params.emplace(Decoded(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : Decoded(pair.substr(eq + 1)));
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
        // Cut only now, because the views in the loop above point into path.
        path.resize(question);
    }
    if (hostPort.empty() || hostPort.find_first_of(" @\\") != std::string::npos)
        return Refused("no host in the address");
    for (char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return Refused("the address has blanks or controls");

    httplib::Client client((secure ? "https://" : "http://") + hostPort);
    client.set_connection_timeout(std::chrono::milliseconds(limits.timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(limits.timeoutMs));
    // A redirect therefore arrives as its own 3xx status and is refused like any other status but
    // 200.
    client.set_follow_location(false);
    Fetched out;
    bool tooLarge = false;
    int status = 0;
    auto res = client.Get(
        path, params, httplib::Headers{},
        [&](const httplib::Response& response) {
            status = response.status;
            out.type = response.get_header_value("Content-Type");
            if (response.has_header("Content-Length")) {
                const std::string length = response.get_header_value("Content-Length");
                // The length limit keeps stoull from overflowing, and the leading "0" makes an
                // empty or non-numeric value read as 0 instead of throwing. The body callback
                // still counts the real bytes.
                if (length.size() > 12 || std::stoull("0" + length) > limits.maxBytes) tooLarge = true;
            }
            return status == 200 && !tooLarge;
        },
        [&](const char* data, std::size_t size) {
            // Tested before appending, so the body never grows past maxBytes; a body of exactly
            // maxBytes is accepted.
            if (out.body.size() + size > limits.maxBytes) {
                tooLarge = true;
                return false;
            }
            out.body.append(data, size);
            return true;
        });
    // Returning false from a callback also makes res an error. The two specific reasons are
    // therefore tested first; a status still at 0 means no response arrived.
    if (tooLarge) return Refused("larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (status != 0 && status != 200) return Refused("the server answered " + std::to_string(status));
    if (!res) return Error{kHttpTransportError, "download failed: " + httplib::to_string(res.error())};
    return out;
}

}  // namespace

Result<Picture> FetchPicture(std::string_view url, const PictureLimits& limits) {
    VARN_TRY(fetched, Fetch(url, limits));
    // Drops parameters, so "image/png; x=1" compares as "image/png"; without a ';' the whole value
    // is kept.
    const std::string mime = fetched.type.substr(0, fetched.type.find(';'));
    Picture picture;
    if (mime == "image/png" && StartsWith(fetched.body, "\x89PNG\r\n\x1a\n")) {
        picture.extension = ".png";
    } else if ((mime == "image/jpeg" || mime == "image/jpg") && StartsWith(fetched.body, "\xFF\xD8\xFF")) {
        picture.extension = ".jpg";
    } else {
        return Refused("not a PNG or JPEG picture (" +
                       (fetched.type.empty() ? std::string("no type") : fetched.type) + ")");
    }
    picture.bytes = std::move(fetched.body);
    return picture;
}

// The Content-Type is not looked at here; the parse alone decides.
Result<nlohmann::json> FetchJson(std::string_view url, const PictureLimits& limits) {
    VARN_TRY(fetched, Fetch(url, limits));
    nlohmann::json parsed = nlohmann::json::parse(fetched.body, nullptr, false);
    if (parsed.is_discarded()) return Refused("the answer is not JSON");
    return parsed;
}

}  // namespace varn::http
