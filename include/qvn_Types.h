/* Basic types shared by every public header. */
#ifndef QVN_TYPES_H
#define QVN_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QVN_EXTERN_C extern "C"
#else
#define QVN_EXTERN_C
#endif

#if defined(_WIN32)
#define QVN_EXPORT QVN_EXTERN_C __declspec(dllexport)
#else
#define QVN_EXPORT QVN_EXTERN_C __attribute__((visibility("default")))
#endif

/* Identifier of users, rooms, applications, parties and other objects. */
typedef uint64_t qvnID;

/* Id of a queued request; 0 means nothing was queued. */
typedef uint64_t qvnRequest;

/* One event parameter: a key text and a value text. */
typedef struct qvnLogItem {
    const char* key;
    const char* value;
} qvnLogItem;

/* Receives every log line: the tag (the source file's base name) and the text. */
typedef void (*qvnLogFunction)(const char* tag, const char* text);

#endif /* QVN_TYPES_H */
