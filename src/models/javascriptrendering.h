#pragma once

// Declares, in a record's own header, that messages carrying the record have a text rendering
// of their own for script hosts (qvnMessage::GetStringForJavascript). The primary template and
// its use are in messages/message.h; the Fill functions are in core/javascriptrendering.cpp.
//
//     namespace QVN { namespace Platform {
//     struct UserProof { ... };
//     QVN_DATA_JAVASCRIPT_RENDERING(UserProof)
//     }}
//
// The declaration must be seen by every file that creates a message of the record, which is
// why it sits beside the record and not in the rendering source.

namespace Json {
class Value;
}

namespace QVN {
namespace Platform {

template <class T>
struct JavascriptRendering;

}  // namespace Platform
}  // namespace QVN

// The record renders as [{"data": <object filled by Fill>}].
#define QVN_DATA_JAVASCRIPT_RENDERING(Record)                     \
    template <>                                                   \
    struct JavascriptRendering<Record> {                          \
        static constexpr bool kRenders = true;                    \
        static constexpr const char* kMember = "data";            \
        static void Fill(const Record& record, Json::Value& out); \
    };
