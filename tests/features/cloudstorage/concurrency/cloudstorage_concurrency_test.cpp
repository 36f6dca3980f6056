// Saves, loads, listings and deletes of one back end from several threads at once: different
// pairs never disturb each other, and saves and deletes of one pair never tear its files.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "features/cloudstorage/cloudstorageplatformstandalone.h"
#include "support/privatetempdir.h"
#include "tests/features/cloudstorage/cloudstoragetesthelpers.h"

using namespace CloudStorageTest;
using QVN::Platform::CloudStorageMetadata;
using QVN::Platform::CloudStoragePlatformStandalone;
using QVN::Platform::Result;

TEST(CloudStorageConcurrency, ParallelPairsAndOnePairUnderContention) {
    PrivateTempDir temp;
    CloudStoragePlatformStandalone storage([&] { return Result<std::string>(temp.path()); });
    constexpr int kThreads = 6;
    constexpr int kRounds = 25;
    std::atomic<uint64_t> clock{1000};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "key" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                const std::string bytes = own + ":" + std::to_string(round);
                // A pair of this thread's own: every save lands and reads back.
                if (!storage.SaveData(bytes.data(), SaveMetadata("b", own, bytes, ++clock)).ok()) {
                    ++failures;
                }
                Result<std::string> meta = storage.RequestMetadata("b", own);
                if (!meta.ok()) {
                    ++failures;
                    continue;
                }
                CloudStorageMetadata m;
                if (!m.deserialize(ParseText(*meta.value)["local"])) ++failures;
                std::vector<uint8_t> buffer;
                if (!storage.LoadData(&buffer, m).ok() ||
                    std::string(buffer.begin(), buffer.end()) != bytes) {
                    ++failures;
                }

                // One shared pair, saved and deleted by everyone: operations may fail to find
                // it, but never see a torn save.
                (void)storage.SaveData(bytes.data(), SaveMetadata("b", "shared", bytes, ++clock));
                if (round % 3 == 0) (void)storage.DeleteData("b", "shared");
                (void)storage.RequestBucketMetadata("b");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    Result<std::string> list = storage.RequestBucketMetadata("b");
    ASSERT_TRUE(list.ok());
    const Json::Value records = ParseText(*list.value)["data"];
    EXPECT_GE(records.size(), static_cast<Json::ArrayIndex>(kThreads));
    for (const Json::Value& record : records) {
        const std::string path = record["file_path"].asString();
        EXPECT_EQ(ReadFile(path).size(), record["data_size"].asUInt()) << path;
    }
}
