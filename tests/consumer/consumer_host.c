/* consumer_host: the host of the consumer test (run.cmake), built by a game project against the
 * library.
 *
 *   consumer_host API_URL
 *
 * Starts the library synchronously against the web API at API_URL (the test gives a loopback
 * port where nothing listens: the start-up succeeds all the same, for user id 0), asks for the
 * signed-in user and pops messages until the answer comes, tears down, and then prints the files
 * the shared object and the peer-to-peer library were loaded from ("platform: PATH", "p2p: PATH";
 * the start-up loads the peer-to-peer library, and teardown waits for that load). The library's
 * log lines go to standard error.
 * Exit status 0 when the peer-to-peer library was loaded from the shared object's folder, 1 when
 * not or when a step failed, 2 for bad arguments. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "qvn_Platform.h"

#define ANSWER_TIMEOUT_FRAMES 1000 /* of 10 ms */

static void LogLine(const char* tag, const char* text) {
    fprintf(stderr, "[%s] %s\n", tag, text);
}

/* Copies into `out` the path of the first mapping of this process whose file name is `name`;
 * empty when there is none. */
static void FindMapping(const char* name, char* out, size_t size) {
    char line[4096];
    FILE* maps = fopen("/proc/self/maps", "r");
    out[0] = '\0';
    if (maps == NULL) return;
    while (fgets(line, sizeof(line), maps) != NULL) {
        const char* path = strchr(line, '/');
        const char* slash;
        line[strcspn(line, "\n")] = '\0';
        if (path == NULL) continue;
        slash = strrchr(path, '/');
        if (strcmp(slash + 1, name) == 0 && strlen(path) < size) {
            strcpy(out, path);
            break;
        }
    }
    fclose(maps);
}

int main(int argc, char** argv) {
    qvnRequest request;
    qvnMessageHandle answer = NULL;
    char platform[4096];
    char p2p[4096];
    int frame;
    int answered;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer_host API_URL\n");
        return 2;
    }
    qvn_SetPlatformLogFunc(LogLine);
    if (qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(argv[1], "consumer-test") !=
        qvnPlatformInitializeResult_Success) {
        printf("the start-up failed\n");
        return 1;
    }
    request = qvn_User_GetLoggedInUser();
    for (frame = 0; frame < ANSWER_TIMEOUT_FRAMES && answer == NULL && request != 0; ++frame) {
        const struct timespec tick = {0, 10000000L};
        qvnMessageHandle message;
        while (answer == NULL && (message = qvn_PopMessage()) != NULL) {
            if (qvn_Message_GetRequestID(message) == request) {
                answer = message;
            } else {
                qvn_FreeMessage(message);
            }
        }
        if (answer == NULL) nanosleep(&tick, NULL);
    }
    answered = answer != NULL;
    printf("answer: %s\n", !answered                     ? "none"
                           : qvn_Message_IsError(answer) ? "an error"
                                                         : "a user");
    qvn_FreeMessage(answer);
    qvn_PlatformTeardownPlugin();

    FindMapping("libqvnplatform.so", platform, sizeof(platform));
    FindMapping("libqvnp2p.so", p2p, sizeof(p2p));
    printf("platform: %s\np2p: %s\n", platform, p2p);
    if (!answered || platform[0] == '\0' || p2p[0] == '\0') return 1;
    *strrchr(platform, '/') = '\0';
    *strrchr(p2p, '/') = '\0';
    return strcmp(platform, p2p) == 0 ? 0 : 1;
}
