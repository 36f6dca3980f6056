/* The demo's push service inside a local mosquitto broker (plugin interface 5).
 *
 * A device connects and publishes its push-token registration request to "/zvns_reg_req"; the
 * plugin answers that device alone on "/zvns_reg_resp" with a token made from its client id
 * ("demo-" and the id). The web-API stand-in, connected under the client id
 * "webapi-standin-push", publishes a notification envelope to "zvns_deliver/<token>"; the
 * plugin hands it to the device the token names, on "/zvns_msg". The device subscribes to
 * nothing: the push service delivers on its behalf, which a plain broker cannot do.
 *
 * Loopback demos only: tokens are not secret and the broker's listener decides who connects. */

#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>
#include <stdio.h>
#include <string.h>

#define TOKEN_PREFIX "demo-"
#define DELIVER_PREFIX "zvns_deliver/"
#define STANDIN_CLIENT_ID "webapi-standin-push"

static mosquitto_plugin_id_t* g_identifier = NULL;

/* Copies the JSON string value of "pkg_name" out of `payload` (no escapes expected); "" when
 * there is none or it does not fit. */
static void PackageName(const char* payload, size_t length, char* out, size_t size) {
    static const char key[] = "\"pkg_name\":\"";
    char text[1024];
    const char* start;
    const char* end;
    out[0] = '\0';
    if (length >= sizeof(text)) return;
    memcpy(text, payload, length);
    text[length] = '\0';
    start = strstr(text, key);
    if (start == NULL) return;
    start += sizeof(key) - 1;
    end = strchr(start, '"');
    if (end == NULL || (size_t)(end - start) >= size) return;
    memcpy(out, start, (size_t)(end - start));
    out[end - start] = '\0';
}

static int OnMessage(int event, void* eventData, void* userData) {
    struct mosquitto_evt_message* message = eventData;
    const char* sender = mosquitto_client_id(message->client);
    (void)event;
    (void)userData;
    if (message->topic == NULL || sender == NULL) return MOSQ_ERR_SUCCESS;

    if (strcmp(message->topic, "/zvns_reg_req") == 0) {
        char packageName[256];
        char reply[768];
        int length;
        PackageName(message->payload, message->payloadlen, packageName, sizeof(packageName));
        length =
            snprintf(reply, sizeof(reply), "{\"pkg_name\":\"%s\",\"token\":\"" TOKEN_PREFIX "%s\"}",
                     packageName, sender);
        if (length > 0 && (size_t)length < sizeof(reply)) {
            mosquitto_broker_publish_copy(sender, "/zvns_reg_resp", length, reply, 1, false, NULL);
            mosquitto_log_printf(MOSQ_LOG_INFO, "push: token handed to %s", sender);
        }
        return MOSQ_ERR_SUCCESS;
    }

    if (strncmp(message->topic, DELIVER_PREFIX, strlen(DELIVER_PREFIX)) == 0) {
        const char* token = message->topic + strlen(DELIVER_PREFIX);
        if (strcmp(sender, STANDIN_CLIENT_ID) != 0) {
            mosquitto_log_printf(MOSQ_LOG_WARNING, "push: %s may not deliver notifications",
                                 sender);
            return MOSQ_ERR_SUCCESS;
        }
        if (strncmp(token, TOKEN_PREFIX, strlen(TOKEN_PREFIX)) != 0) return MOSQ_ERR_SUCCESS;
        mosquitto_broker_publish_copy(token + strlen(TOKEN_PREFIX), "/zvns_msg",
                                      (int)message->payloadlen, message->payload, 1, false, NULL);
        mosquitto_log_printf(MOSQ_LOG_INFO, "push: notification handed to %s",
                             token + strlen(TOKEN_PREFIX));
    }
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_plugin_version(int supportedVersionCount, const int* supportedVersions) {
    int i;
    for (i = 0; i < supportedVersionCount; i++) {
        if (supportedVersions[i] == 5) return 5;
    }
    return -1;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userData,
                          struct mosquitto_opt* options, int optionCount) {
    (void)userData;
    (void)options;
    (void)optionCount;
    g_identifier = identifier;
    return mosquitto_callback_register(identifier, MOSQ_EVT_MESSAGE, OnMessage, NULL, NULL);
}

int mosquitto_plugin_cleanup(void* userData, struct mosquitto_opt* options, int optionCount) {
    (void)userData;
    (void)options;
    (void)optionCount;
    return mosquitto_callback_unregister(g_identifier, MOSQ_EVT_MESSAGE, OnMessage, NULL);
}
