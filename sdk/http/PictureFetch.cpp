#include "sdk/http/PictureFetch.h"

#include <httplib.h>

#include "sdk/http/HttpJsonClient.h"

namespace varn::http {

namespace {

Error Refused(const std::string& why) {
    return Error{kHttpTransportError, "picture refused: " + why};
}

bool StartsWith(const std::string& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::string_view(bytes).substr(0, magic.size()) == magic;
}

}  // namespace

Result<Picture> FetchPicture(std::string_view url, const PictureLimits& limits) {
    const bool secure = url.starts_with("https://");
    if (!secure && !url.starts_with("http://")) return Refused("not an http or https address");
    const std::string_view rest = url.substr(secure ? 8 : 7);
    const std::size_t slash = rest.find('/');
    const std::string hostPort(rest.substr(0, slash));
    const std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (hostPort.empty() || hostPort.find_first_of(" @\\") != std::string::npos)
        return Refused("no host in the address");
    for (char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return Refused("the address has blanks or controls");

    httplib::Client client((secure ? "https://" : "http://") + hostPort);
    client.set_connection_timeout(std::chrono::milliseconds(limits.timeoutMs));
    client.set_read_timeout(std::chrono::milliseconds(limits.timeoutMs));
    client.set_follow_location(false);
    std::string body;
    bool tooLarge = false;
    std::string type;
    int status = 0;
    auto res = client.Get(
        path,
        [&](const httplib::Response& response) {
            status = response.status;
            type = response.get_header_value("Content-Type");
            if (response.has_header("Content-Length")) {
                const std::string length = response.get_header_value("Content-Length");
                if (length.size() > 12 || std::stoull("0" + length) > limits.maxBytes) tooLarge = true;
            }
            return status == 200 && !tooLarge;
        },
        [&](const char* data, std::size_t size) {
            if (body.size() + size > limits.maxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
    if (tooLarge) return Refused("larger than " + std::to_string(limits.maxBytes) + " bytes");
    if (status != 0 && status != 200) return Refused("the server answered " + std::to_string(status));
    if (!res)
        return Error{kHttpTransportError, "picture download failed: " + httplib::to_string(res.error())};
    const std::string mime = type.substr(0, type.find(';'));
    Picture picture;
    if (mime == "image/png" && StartsWith(body, "\x89PNG\r\n\x1a\n")) {
        picture.extension = ".png";
    } else if ((mime == "image/jpeg" || mime == "image/jpg") && StartsWith(body, "\xFF\xD8\xFF")) {
        picture.extension = ".jpg";
    } else {
        return Refused("not a PNG or JPEG picture (" + (type.empty() ? std::string("no type") : type) + ")");
    }
    picture.bytes = std::move(body);
    return picture;
}

}  // namespace varn::http
