// A server that takes the request and never answers: every call ends with a transport failure
// after the whole-transfer time-out (60 seconds unless set), on both paths, and not much later.
// The test shrinks the time-out so as not to wait the minute.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "http/curlhttpclient.h"
#include "support/faultserver.h"
#include "support/testca.h"

using namespace QVN::Platform;
using namespace QVNTest;

TEST(HttpTimeout, AWholeTransferEndsAfterSixtySeconds) {
    RawTlsServer stalled(TestCa::Get().server, [](RawConnection& c) {
        if (c.ReadRequest()) c.Sleep(std::chrono::seconds(90));
    });
    CurlHttpClient client("timeout-agent");
    EXPECT_EQ(client.TransferTimeout(), std::chrono::seconds(60));
    client.SetTransferTimeout(std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    std::promise<Result<std::string>> asyncDone;
    client.ExecuteAsync({kHttpGet, stalled.Url("/async"), "t"},
                        [&asyncDone](Result<std::string> r) { asyncDone.set_value(std::move(r)); });
    Result<std::string> sync = client.Execute({kHttpGet, stalled.Url("/sync"), "t"});
    auto future = asyncDone.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Result<std::string> async = future.get();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Result<std::string>* r : {&sync, &async}) {
        ASSERT_FALSE(r->ok());
        EXPECT_EQ(r->error->code, 3);
        EXPECT_NE(r->error->message.find("Timeout was reached"), std::string::npos)
            << r->error->message;
    }
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 8.0);
}
