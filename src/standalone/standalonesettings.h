#pragma once

// Settings of the standalone back end. Each is a build option with a default (see
// cmake/StandaloneSettings.cmake); nothing else in the code spells these values out.

#include <cstdint>
#include <string>

#include "standalonesettings_values.h"

namespace QVN {
namespace Platform {
namespace StandaloneSettings {

// Web-API base URL used when the host gives none: scheme and host, no trailing slash.
inline constexpr const char kDefaultApiBaseUrl[] = QVN_SETTING_DEFAULT_API_BASE_URL;
// Web-API base URL of integration-test runs when the environment names none.
inline constexpr const char kTestApiBaseUrl[] = QVN_SETTING_TEST_API_BASE_URL;
// The sandbox base URL of integration-test runs: prefix, the user name, suffix.
inline constexpr const char kTestSandboxUrlPrefix[] = QVN_SETTING_TEST_SANDBOX_URL_PREFIX;
inline constexpr const char kTestSandboxUrlSuffix[] = QVN_SETTING_TEST_SANDBOX_URL_SUFFIX;
// Fixed prefix of application access tokens.
inline constexpr const char kAppTokenPrefix[] = QVN_SETTING_APP_TOKEN_PREFIX;
// Separator between the parts of an application access token.
inline constexpr const char kAppTokenSeparator[] = "|";
// The library's own client application id, in decimal.
inline constexpr const char kClientAppIdText[] = QVN_SETTING_CLIENT_APP_ID_TEXT;
// The library's reverse-domain package identifier (the same on every back end).
inline constexpr const char kPackageName[] = QVN_SETTING_PACKAGE_NAME;
// Host name of the developer site, named in start-up hints.
inline constexpr const char kDeveloperSiteHost[] = QVN_SETTING_DEVELOPER_SITE_HOST;

// The application access token of an application: prefix, separator, the id in decimal,
// separator.
inline std::string MakeApplicationAccessToken(const std::string& appIdText) {
    return std::string(kAppTokenPrefix) + kAppTokenSeparator + appIdText + kAppTokenSeparator;
}

// The application access token of the library's own client application, which authorizes the
// e-mail and password sign-in.
inline std::string ClientApplicationAccessToken() {
    return MakeApplicationAccessToken(kClientAppIdText);
}

}  // namespace StandaloneSettings
}  // namespace Platform
}  // namespace QVN
