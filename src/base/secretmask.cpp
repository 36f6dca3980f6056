#include "base/secretmask.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/json.h"

namespace QVN {
namespace Platform {

const char kMaskedSecret[] = "***";

namespace {

constexpr char kQuotedMask[] = "\"***\"";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the lower-case form of s[0..n) starts with `word` (given in lower case).
bool StartsWithWord(const char* s, size_t n, const char* word, size_t length) {
    if (n < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (Lower(s[i]) != word[i]) return false;
    }
    return true;
}

#define QVN_WORD(w) StartsWithWord(s + i, n - i, w, sizeof(w) - 1)

// One pass over the name, dispatching on the first letter of each secret word.
bool ContainsSecretWord(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        switch (Lower(s[i])) {
            case 't':
                if (QVN_WORD("token")) return true;
                break;
            case 'p':
                if (QVN_WORD("password") || QVN_WORD("passwd") || QVN_WORD("pwd") ||
                    QVN_WORD("private_key") || QVN_WORD("privatekey")) {
                    return true;
                }
                break;
            case 'n':
                if (QVN_WORD("nonce")) return true;
                break;
            case 's':
                if (QVN_WORD("secret") || QVN_WORD("session_key") || QVN_WORD("sessionkey")) {
                    return true;
                }
                break;
            case 'c':
                if (QVN_WORD("credential")) return true;
                break;
            case 'a':
                if (QVN_WORD("api_key") || QVN_WORD("apikey") || QVN_WORD("authorization")) {
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

#undef QVN_WORD

bool EqualsLower(const char* s, size_t n, const char* word) {
    const size_t length = std::strlen(word);
    return n == length && StartsWithWord(s, n, word, length);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding ("+" as space) of a query key, enough to recognise an escaped name.
std::string DecodeQueryKey(const char* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '%' && i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Character classes of the scan: 0 plain, 1 part of a word (names, bare values), 2 a character
// that needs a look (quotes, braces, colons, backslashes).
enum : uint8_t { kPlain = 0, kWordChar = 1, kSpecial = 2 };

struct ClassTable {
    uint8_t cls[256];
    constexpr ClassTable() : cls() {
        for (int c = 'a'; c <= 'z'; ++c) cls[c] = kWordChar;
        for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kWordChar;
        for (int c = '0'; c <= '9'; ++c) cls[c] = kWordChar;
        cls[static_cast<uint8_t>('_')] = kWordChar;
        cls[static_cast<uint8_t>('-')] = kWordChar;
        cls[static_cast<uint8_t>('.')] = kWordChar;
        cls[static_cast<uint8_t>('%')] = kWordChar;
        cls[static_cast<uint8_t>('"')] = kSpecial;
        cls[static_cast<uint8_t>('\\')] = kSpecial;
        cls[static_cast<uint8_t>('{')] = kSpecial;
        cls[static_cast<uint8_t>('}')] = kSpecial;
        cls[static_cast<uint8_t>(':')] = kSpecial;
    }
};
constexpr ClassTable kClasses;

uint8_t ClassOf(char c) {
    return kClasses.cls[static_cast<uint8_t>(c)];
}

// The scan of one text. The output stops growing (roughly) at `limit_`; decisions look at the
// whole text, so a secret is judged by what follows it even when that is not shown.
class Masker {
public:
    Masker(const char* s, size_t n, size_t limit, std::string& out)
        : s_(s), n_(n), limit_(limit), out_(out) {}

    // Returns the number of input bytes consumed.
    size_t Run() {
        size_t i = 0;
        while (i < n_ && out_.size() < limit_) {
            const char c = s_[i];
            const uint8_t cls = ClassOf(c);
            if (cls == kPlain) {
                size_t j = i + 1;
                while (j < n_ && ClassOf(s_[j]) == kPlain) ++j;
                out_.append(s_ + i, j - i);
                i = j;
                continue;
            }
            if (cls == kWordChar) {
                size_t j = i + 1;
                while (j < n_ && ClassOf(s_[j]) == kWordChar) ++j;
                i = Word(i, j);
                continue;
            }
            i = Special(i);
        }
        return i;
    }

private:
    struct Frame {
        size_t start;      // index of the '{'
        int8_t pair = -1;  // key/value-pair object naming a secret: -1 not judged yet
    };

    size_t SkipSpaceAndComments(size_t i) const {
        for (;;) {
            while (i < n_ && IsSpace(s_[i])) ++i;
            if (i + 1 >= n_ || s_[i] != '/') return i;
            if (s_[i + 1] == '*') {
                const void* end = i + 2 < n_ ? memmem(s_ + i + 2, n_ - i - 2, "*/", 2) : nullptr;
                i = end == nullptr ? n_
                                   : static_cast<size_t>(static_cast<const char*>(end) - s_) + 2;
            } else if (s_[i + 1] == '/') {
                const void* end = std::memchr(s_ + i + 2, '\n', n_ - i - 2);
                i = end == nullptr ? n_
                                   : static_cast<size_t>(static_cast<const char*>(end) - s_) + 1;
            } else {
                return i;
            }
        }
    }

    // Index just past the string quoted with `quote` that starts at `start` (or the end).
    size_t SkipQuoted(size_t start, char quote) const {
        size_t i = start + 1;
        while (i < n_) {
            if (s_[i] == '\\') {
                i += 2;
            } else if (s_[i] == quote) {
                return i + 1;
            } else {
                ++i;
            }
        }
        return n_;
    }

    // Index just past the JSON value at `start`: a string, an object or array with everything
    // nested in it, or a bare number or literal.
    size_t SkipValue(size_t start) const {
        if (start >= n_) return start;
        const char c = s_[start];
        if (c == '"' || c == '\'') return SkipQuoted(start, c);
        if (c == '{' || c == '[') {
            int depth = 0;
            size_t i = start;
            while (i < n_) {
                const char d = s_[i];
                if (d == '"' || d == '\'') {
                    i = SkipQuoted(i, d);
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if ((d == '}' || d == ']') && --depth == 0) return i + 1;
                ++i;
            }
            return n_;
        }
        return BareEnd(start, true);
    }

    // End of a bare value: a blank (when `blankEnds`), a line end, a quote or a separator.
    size_t BareEnd(size_t i, bool blankEnds) const {
        while (i < n_) {
            const char c = s_[i];
            switch (c) {
                case '\\':
                    i += 2;
                    continue;
                case '"':
                case '\'':
                case '&':
                case ';':
                case ',':
                case '<':
                case '>':
                case '{':
                case '[':
                case '}':
                case ']':
                case ')':
                case '\r':
                case '\n':
                    return i;
                case ' ':
                case '\t':
                    if (blankEnds) return i;
                    break;
                default:
                    break;
            }
            ++i;
        }
        return n_;
    }

    bool NameIsSecret(size_t begin, size_t end) const {
        const char* name = s_ + begin;
        const size_t size = end - begin;
        if (std::memchr(name, '%', size) != nullptr) {
            const std::string decoded = DecodeQueryKey(name, size);
            return ContainsSecretWord(decoded.data(), decoded.size());
        }
        return ContainsSecretWord(name, size);
    }

    // Appends the masked value that follows the separator at `sep`; `quote` is the quote that
    // closed the key (0 for a bare key). Returns the index after the value.
    size_t MaskValue(size_t sep, char quote) {
        for (;;) {
            const size_t end = MaskOneValue(sep, quote);
            // A bare value that ended in a separator ("x: password: hunter2"): the value after
            // it goes too.
            if (end > sep + 1 && end <= n_ && (s_[end - 1] == ':' || s_[end - 1] == '=')) {
                sep = end - 1;
                quote = 0;
                continue;
            }
            // What was masked may itself have been a key ("a": 'b': 'c'): its value goes too.
            const size_t next = SkipSpaceAndComments(end);
            if (next >= n_ || end == sep + 1 || (s_[next] != ':' && s_[next] != '=') ||
                (s_[next] == ':' && next + 2 < n_ && s_[next + 1] == '/' && s_[next + 2] == '/')) {
                return end;
            }
            AppendGap(end, next);
            out_ += s_[next];
            sep = next;
            quote = s_[end - 1] == '"' || s_[end - 1] == '\'' ? s_[end - 1] : 0;
        }
    }

    size_t MaskOneValue(size_t sep, char quote) {
        const bool colon = s_[sep] == ':';
        size_t v = SkipSpaceAndComments(sep + 1);
        AppendGap(sep + 1, v);
        if (v >= n_) return n_;
        const char c = s_[v];
        if (c == '"' || c == '\'') {
            const size_t end = SkipQuoted(v, c);
            out_ += c;
            out_ += kMaskedSecret;
            if (end - v >= 2 && s_[end - 1] == c) out_ += c;
            return end;
        }
        if (c == '{' || c == '[') {
            // An object or array: masked whole.
            const size_t end = SkipValue(v);
            out_ += quote != 0 ? kQuotedMask : kMaskedSecret;
            return end;
        }
        if (quote != 0 && colon) {
            // A quoted key: any other JSON value becomes the quoted mask.
            const size_t end = WithCredential(v, BareEnd(v, true));
            if (end > v) out_ += kQuotedMask;
            return end;
        }
        const size_t end = WithCredential(v, BareEnd(v, !colon));
        if (end > v) out_ += kMaskedSecret;
        return end;
    }

    // A bare value [v, end) ending in "Bearer" or "OAuth" takes the credential after it along.
    size_t WithCredential(size_t v, size_t end) const {
        if (end >= n_ || (s_[end] != ' ' && s_[end] != '\t')) return end;
        size_t word = end;
        while (word > v && ClassOf(s_[word - 1]) == kWordChar) --word;
        if (!EqualsLower(s_ + word, end - word, "bearer") &&
            !EqualsLower(s_ + word, end - word, "oauth")) {
            return end;
        }
        size_t credential = end;
        while (credential < n_ && (s_[credential] == ' ' || s_[credential] == '\t')) ++credential;
        return BareEnd(credential, true);
    }

    // Whether the object at `start` is a key/value pair whose "key" or "name" member names a
    // secret. An object that cannot be read to its end counts as one.
    bool PairNamesSecret(size_t start) const {
        size_t k = start + 1;
        for (;;) {
            k = SkipSpaceAndComments(k);
            if (k >= n_) return true;
            const char c = s_[k];
            if (c == '}') return false;
            if (c == ',') {
                ++k;
                continue;
            }
            if (c != '"' && c != '\'') return false;
            const size_t keyEnd = SkipQuoted(k, c);
            if (keyEnd >= n_) return true;
            size_t m = SkipSpaceAndComments(keyEnd);
            if (m >= n_) return true;
            if (s_[m] != ':') return false;
            m = SkipSpaceAndComments(m + 1);
            if (m >= n_) return true;
            const size_t valueEnd = SkipValue(m);
            const char* key = s_ + k + 1;
            const size_t keySize = keyEnd - k - 2;
            if ((EqualsLower(key, keySize, "key") || EqualsLower(key, keySize, "name")) &&
                (s_[m] == '"' || s_[m] == '\'') && valueEnd - m >= 2 &&
                NameIsSecret(m + 1, valueEnd - 1)) {
                return true;
            }
            if (valueEnd <= m) return false;
            k = valueEnd;
        }
    }

    // Copies s[begin..end): as it is, or masked when it holds a comment (which may hide
    // anything).
    void AppendGap(size_t begin, size_t end) {
        if (std::memchr(s_ + begin, '/', end - begin) == nullptr) {
            out_.append(s_ + begin, end - begin);
            return;
        }
        Masker inner(s_ + begin, end - begin, static_cast<size_t>(-1), out_);
        inner.Run();
    }

    // Whether the member "value" whose name starts at `i` sits in a key/value-pair object
    // naming a secret. The object is the innermost one counted so far, or the one opened by the
    // nearest brace before the member (quotes in a text that is not JSON may mislead the
    // count): either naming a secret is enough.
    bool PairValueIsSecret(size_t i) {
        if (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.pair < 0) frame.pair = PairNamesSecret(frame.start) ? 1 : 0;
            if (frame.pair == 1) return true;
        }
        constexpr size_t kLookBack = 4096;
        size_t k = i;
        while (k > 0 && i - k < kLookBack) {
            --k;
            if (s_[k] == '{') {
                return (frames_.empty() || frames_.back().start != k) && PairNamesSecret(k);
            }
        }
        return false;
    }

    size_t Word(size_t i, size_t j) {
        size_t k = j;
        char quote = 0;
        if (k < n_ && (s_[k] == '"' || s_[k] == '\'')) quote = s_[k++];
        const size_t sep = (k < n_ && (s_[k] == ':' || s_[k] == '=')) ? k : SkipSpaceAndComments(k);
        if (sep < n_ && (s_[sep] == ':' || s_[sep] == '=') &&
            !(s_[sep] == ':' && sep + 2 < n_ && s_[sep + 1] == '/' && s_[sep + 2] == '/')) {
            bool secret = NameIsSecret(i, j);
            if (!secret && quote != 0 && s_[sep] == ':' && EqualsLower(s_ + i, j - i, "value")) {
                secret = PairValueIsSecret(i);
            }
            if (secret) {
                AppendGap(i, sep);
                out_ += s_[sep];
                return MaskValue(sep, quote);
            }
        }
        // "Bearer <credential>" and "OAuth <credential>" wherever they stand.
        if (j < n_ && (s_[j] == ' ' || s_[j] == '\t') &&
            (EqualsLower(s_ + i, j - i, "bearer") || EqualsLower(s_ + i, j - i, "oauth"))) {
            size_t v = j;
            while (v < n_ && (s_[v] == ' ' || s_[v] == '\t')) ++v;
            const size_t end = BareEnd(v, true);
            if (end > v) {
                out_.append(s_ + i, v - i);
                out_ += kMaskedSecret;
                return end;
            }
        }
        out_.append(s_ + i, j - i);
        return j;
    }

    // Braces are counted wherever they stand, also inside strings: a text that is not JSON
    // (a stray quote in an HTML page) must not hide the object a key/value pair sits in.
    size_t Special(size_t i) {
        const char c = s_[i];
        switch (c) {
            case '\\': {
                size_t next = 0;
                if (i + 1 < n_ && s_[i + 1] == 'u' && EscapedKey(i, next)) return next;
                const size_t end = i + 2 <= n_ ? i + 2 : n_;
                out_.append(s_ + i, end - i);
                return end;
            }
            case '{':
                frames_.push_back(Frame{i});
                break;
            case '}':
                if (!frames_.empty()) frames_.pop_back();
                break;
            case ':':
                if (i + 2 < n_ && s_[i + 1] == '/' && s_[i + 2] == '/') return UserInfo(i);
                break;
            default:
                break;
        }
        out_ += c;
        return i + 1;
    }

    // At a "\u" escape: the quoted text around it may be a key written with escapes. When it
    // is one that names a secret, appends the rest of it and the masked value.
    bool EscapedKey(size_t i, size_t& next) {
        constexpr size_t kLongestKey = 256;
        size_t start = i;
        while (start > 0 && i - start < kLongestKey && s_[start - 1] != '"') {
            const char c = s_[start - 1];
            if (ClassOf(c) != kWordChar && c != '\\') return false;
            --start;
        }
        if (start == 0 || s_[start - 1] != '"') return false;
        --start;
        if (start == checkedKey_) return false;
        checkedKey_ = start;
        // Only a key made of name characters and escapes: anything else is read as text.
        size_t close = i;
        while (close < n_ && close - start < kLongestKey && s_[close] != '"') {
            if (s_[close] == '\\') {
                close += 2;
                continue;
            }
            if (ClassOf(s_[close]) != kWordChar) return false;
            ++close;
        }
        if (close >= n_ || s_[close] != '"') return false;
        const size_t end = close + 1;
        const size_t sep = SkipSpaceAndComments(end);
        if (sep >= n_ || s_[sep] != ':') return false;
        Json::Value decoded;
        if (!ParseJson(s_ + start, s_ + end, decoded) || !decoded.isString()) return false;
        const std::string key = decoded.asString();
        if (!ContainsSecretWord(key.data(), key.size())) return false;
        AppendGap(i, sep);
        out_ += ':';
        next = MaskValue(sep, '"');
        return true;
    }

    // At "://": masks the user-info of the URL ("user:password@"), if it has one.
    size_t UserInfo(size_t i) {
        out_.append("://");
        size_t k = i + 3;
        while (k < n_) {
            const char c = s_[k];
            if (c == '@') {
                if (k > i + 3) {
                    out_ += kMaskedSecret;
                    out_ += '@';
                    return k + 1;
                }
                break;
            }
            if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
                c == '\\' || IsSpace(c)) {
                break;
            }
            ++k;
        }
        return i + 3;
    }

    const char* s_;
    size_t n_;
    size_t limit_;
    std::string& out_;
    size_t checkedKey_ = static_cast<size_t>(-1);
    std::vector<Frame> frames_;
};

// The length of the longest prefix of s[0..n) no longer than `limit` that does not end inside
// a UTF-8 sequence.
size_t Utf8Prefix(const char* s, size_t n, size_t limit) {
    if (n <= limit) return n;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

bool IsSecretName(const char* name, size_t size) {
    return ContainsSecretWord(name, size);
}

bool IsSecretName(const std::string& name) {
    return ContainsSecretWord(name.data(), name.size());
}

namespace {

// Whether a query key names a secret; the key is percent-decoded first only when it has
// anything to decode.
bool QueryKeyIsSecret(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '%' || s[i] == '+') {
            const std::string key = DecodeQueryKey(s, n);
            return ContainsSecretWord(key.data(), key.size());
        }
    }
    return ContainsSecretWord(s, n);
}

// Appends the query q[0..n) with the value of every secret key replaced by the mask.
void AppendMaskedQuery(const char* q, size_t n, std::string& out) {
    size_t pos = 0;
    for (;;) {
        const void* ampAt = std::memchr(q + pos, '&', n - pos);
        const size_t amp =
            ampAt != nullptr ? static_cast<size_t>(static_cast<const char*>(ampAt) - q) : n;
        const void* eqAt = std::memchr(q + pos, '=', amp - pos);
        if (eqAt != nullptr) {
            const size_t eq = static_cast<size_t>(static_cast<const char*>(eqAt) - q);
            if (QueryKeyIsSecret(q + pos, eq - pos)) {
                out.append(q + pos, eq + 1 - pos);
                out += kMaskedSecret;
            } else {
                out.append(q + pos, amp - pos);
            }
        } else {
            out.append(q + pos, amp - pos);
        }
        if (amp == n) break;
        out += '&';
        pos = amp + 1;
    }
}

}  // namespace

std::string MaskSecretsInQuery(const std::string& query) {
    std::string out;
    out.reserve(query.size());
    AppendMaskedQuery(query.data(), query.size(), out);
    return out;
}

std::string MaskSecretsInUrl(const std::string& url) {
    std::string out;
    out.reserve(url.size() + 8);
    const size_t question = url.find('?');
    // The part before the query, its '?' included.
    const size_t headEnd = question == std::string::npos ? url.size() : question + 1;
    // User-info: "scheme://user:password@host" keeps only the scheme and the host.
    size_t at = std::string::npos;
    size_t authority = 0;
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos && scheme + 3 <= headEnd) {
        authority = scheme + 3;
        size_t authorityEnd = url.find_first_of("/?#", authority);
        if (authorityEnd == std::string::npos || authorityEnd > headEnd) authorityEnd = headEnd;
        at = url.find('@', authority);
        if (at != std::string::npos && at >= authorityEnd) at = std::string::npos;
    }
    if (at != std::string::npos) {
        out.append(url, 0, authority);
        out += kMaskedSecret;
        out.append(url, at, headEnd - at);
    } else {
        out.append(url, 0, headEnd);
    }
    if (question != std::string::npos) {
        size_t queryEnd = url.find('#', headEnd);
        if (queryEnd == std::string::npos) queryEnd = url.size();
        AppendMaskedQuery(url.data() + headEnd, queryEnd - headEnd, out);
        out.append(url, queryEnd, std::string::npos);
    }
    return out;
}

void AppendCutMarker(std::string& out, size_t total) {
    char marker[64];
    std::snprintf(marker, sizeof(marker), " ...[cut, %zu bytes in all]", total);
    out += marker;
}

void MaskSecretsInTextInto(const char* text, size_t size, size_t limit, std::string& out) {
    out.clear();
    out.reserve((size < limit ? size : limit) + 16);
    Masker masker(text, size, limit, out);
    const size_t consumed = masker.Run();
    if (consumed < size || out.size() > limit) {
        out.resize(Utf8Prefix(out.data(), out.size(), limit));
        AppendCutMarker(out, size);
    }
}

std::string MaskSecretsInText(const char* text, size_t size, size_t limit) {
    std::string out;
    MaskSecretsInTextInto(text, size, limit, out);
    return out;
}

std::string MaskSecretsInJson(const std::string& text) {
    return MaskSecretsInText(text.data(), text.size(), kMaskedTextLimit);
}

}  // namespace Platform
}  // namespace QVN
