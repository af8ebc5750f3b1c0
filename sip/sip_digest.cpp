#include "sip/sip_digest.h"

#include "sip/sip_message.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace didud::sip {
namespace {

struct AuthParam {
    std::string name;
    std::string value;
};

// name=value or name="quoted value", separated by commas; false on a malformed list.
bool ParseAuthParams(std::string_view text, std::vector<AuthParam>& out) {
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) {
            ++i;
        }
    };
    skipBlanks();
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
            return false;
        }
        AuthParam p;
        p.name = std::string(TrimBlanks(text.substr(i, eq - i)));
        i = eq + 1;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    p.value.push_back(text[i + 1]);
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    p.value.push_back(text[i++]);
                }
            }
            if (!closed) {
                return false;
            }
        } else {
            const std::size_t comma = text.find(',', i);
            const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
            p.value = std::string(TrimBlanks(text.substr(i, end - i)));
            i = end;
        }
        if (p.name.empty()) {
            return false;
        }
        out.push_back(std::move(p));
        skipBlanks();
    }
    return true;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string NonceCount(std::uint32_t nc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(nc));
    return text;
}

} // namespace

std::string Md5Hex(const Md5Hasher& md5, std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Md5Digest digest = md5(data);
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::optional<DigestChallenge> ParseDigestChallenge(std::string_view value) {
    value = TrimBlanks(value);
    constexpr std::string_view kScheme = "Digest";
    if (value.size() <= kScheme.size() || !EqualsNoCase(value.substr(0, kScheme.size()), kScheme) ||
        (value[kScheme.size()] != ' ' && value[kScheme.size()] != '\t')) {
        return std::nullopt;
    }
    std::vector<AuthParam> params;
    if (!ParseAuthParams(value.substr(kScheme.size()), params)) {
        return std::nullopt;
    }
    DigestChallenge c;
    bool hasNonce = false;
    bool hasQop = false;
    for (const AuthParam& p : params) {
        if (EqualsNoCase(p.name, "realm")) {
            c.realm = p.value;
        } else if (EqualsNoCase(p.name, "nonce")) {
            c.nonce = p.value;
            hasNonce = true;
        } else if (EqualsNoCase(p.name, "opaque")) {
            c.opaque = p.value;
            c.hasOpaque = true;
        } else if (EqualsNoCase(p.name, "stale")) {
            c.stale = EqualsNoCase(p.value, "true");
        } else if (EqualsNoCase(p.name, "algorithm")) {
            if (!EqualsNoCase(p.value, "MD5")) {
                return std::nullopt;
            }
        } else if (EqualsNoCase(p.name, "qop")) {
            hasQop = true;
            std::size_t start = 0;
            while (start <= p.value.size()) {
                const std::size_t comma = p.value.find(',', start);
                const std::size_t end = comma == std::string::npos ? p.value.size() : comma;
                if (EqualsNoCase(TrimBlanks(std::string_view(p.value).substr(start, end - start)),
                                 "auth")) {
                    c.qopAuth = true;
                }
                start = end + 1;
            }
        }
    }
    if (!hasNonce || (hasQop && !c.qopAuth)) {
        return std::nullopt;
    }
    return c;
}

std::string DigestResponse(const DigestChallenge& c, const DigestRequest& r, const Md5Hasher& md5) {
    std::string a1;
    a1.append(r.user).append(":").append(c.realm).append(":").append(r.password);
    const std::string ha1 = Md5Hex(md5, a1);
    std::string a2;
    a2.append(r.method).append(":").append(r.uri);
    const std::string ha2 = Md5Hex(md5, a2);
    std::string kd = ha1 + ":" + c.nonce + ":";
    if (c.qopAuth) {
        kd.append(NonceCount(r.nc)).append(":").append(r.cnonce).append(":auth:");
    }
    kd.append(ha2);
    // The secrets never leave this function but as a hash.
    std::fill(a1.begin(), a1.end(), '\0');
    return Md5Hex(md5, kd);
}

std::string DigestAuthorization(const DigestChallenge& c, const DigestRequest& r,
                                const Md5Hasher& md5) {
    std::string v = "Digest username=" + Quoted(r.user) + ", realm=" + Quoted(c.realm) +
                    ", nonce=" + Quoted(c.nonce) + ", uri=" + Quoted(r.uri) +
                    ", response=" + Quoted(DigestResponse(c, r, md5)) + ", algorithm=MD5";
    if (c.qopAuth) {
        v += ", cnonce=" + Quoted(r.cnonce) + ", qop=auth, nc=" + NonceCount(r.nc);
    }
    if (c.hasOpaque) {
        v += ", opaque=" + Quoted(c.opaque);
    }
    return v;
}

} // namespace didud::sip
