/*
 * Keeps flag values as text from registration to reading. Registering a flag stores its default as
 * its value, Parse overwrites that with what the command line gives, and the getters read whatever
 * stands there, so a flag left out answers with its default. Register a flag before Parse or a
 * getter needs it: Parse refuses unknown names, and the getters throw std::out_of_range through
 * at().
 */
#include "apps/varnd/FlagSet.h"

#include <cassert>
#include <charconv>

namespace varnd {
namespace {

// Built by appending: gcc 12 warns falsely on a literal + std::string here.
std::string Dashed(const std::string& name) {
    std::string s("--");
    s.append(name);
    return s;
}

}  // namespace

void FlagSet::AddString(const std::string& name, std::string defaultValue, std::string help) {
    assert(!_flags.count(name) && "flag registered twice");
    _flags[name] = Flag{Kind::String, defaultValue, std::move(help), defaultValue};
    _order.push_back(name);
}

void FlagSet::AddInt(const std::string& name, long long defaultValue, std::string help) {
    assert(!_flags.count(name) && "flag registered twice");
    _flags[name] =
        Flag{Kind::Int, std::to_string(defaultValue), std::move(help), std::to_string(defaultValue)};
    _order.push_back(name);
}

void FlagSet::AddSwitch(const std::string& name, std::string help) {
    assert(!_flags.count(name) && "flag registered twice");
    _flags[name] = Flag{Kind::Switch, "0", std::move(help), ""};
    _order.push_back(name);
}

varn::Status FlagSet::Parse(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.rfind("--", 0) != 0)
            return varn::Status::Fail(2, "unexpected argument \"" + arg + "\"; see --help");
        arg = arg.substr(2);
        std::string value;
        bool hasValue = false;
        // Splits at the first '=', so "--push-app-id=a=b" gives the name "push-app-id" and the
        // value "a=b".
        if (auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto it = _flags.find(arg);
        if (it == _flags.end()) return varn::Status::Fail(2, "unknown flag " + Dashed(arg) + "; see --help");
        Flag& flag = it->second;
        if (flag.kind == Kind::Switch) {
            if (hasValue) return varn::Status::Fail(2, Dashed(arg) + " takes no value");
            flag.value = "1";
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) return varn::Status::Fail(2, Dashed(arg) + " needs a value");
            // The next argument is the value even if it starts with "--"; advancing i keeps the
            // loop from reading it again as a flag.
            value = args[++i];
        }
        if (flag.kind == Kind::Int) {
            long long n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // "12x" parses as 12 but leaves end short of the value's end, so it is refused; an
            // empty value or one too large for long long sets ec. This check lets GetInt call
            // stoll without handling errors.
            if (ec != std::errc() || end != value.data() + value.size())
                return varn::Status::Fail(2, Dashed(arg) + " needs a whole number, not \"" + value + "\"");
        }
        flag.value = value;
    }
    return varn::Success();
}

std::string FlagSet::GetString(const std::string& name) const {
    return _flags.at(name).value;
}
long long FlagSet::GetInt(const std::string& name) const {
    return std::stoll(_flags.at(name).value);
}
bool FlagSet::GetSwitch(const std::string& name) const {
    return _flags.at(name).value == "1";
}

std::string FlagSet::Help() const {
    std::string out;
    // Goes by _order because the map would list the flags alphabetically.
    for (const auto& name : _order) {
        const Flag& f = _flags.at(name);
        std::string head("  ");
        head.append(Dashed(name)).append(f.kind == Kind::Switch ? "" : f.kind == Kind::Int ? " N" : " VALUE");
        // Pads the flag column to 28 characters; a longer head is kept whole and pushes its help
        // text right.
        if (head.size() < 28) head.resize(28, ' ');
        out += head + " " + f.help;
        if (f.kind != Kind::Switch && !f.defaultValue.empty()) out += " (default " + f.defaultValue + ")";
        out += "\n";
    }
    return out;
}

}  // namespace varnd
