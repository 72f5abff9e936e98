// Test doubles shared by the clip model's tests: an essence service whose consumer-DV answer and
// calls are recorded, a factory that registers it, and a file-I/O factory of a chosen medium type.
#pragma once

#include <hollin/essence_factory.h>
#include <hollin/refer.h>
#include <hollin/mxf_data.h>

#include <wendal/file_io.h>

#include <mostel/log.h>

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {

struct EssenceLog {
    bool consumerDV = false;     // what IsConsumerDV answers
    int essencesMade = 0;
    int essencesDeleted = 0;
    std::vector<std::string> consumerDVFiles;
};

class FakeEssence : public IEssence {
public:
    explicit FakeEssence(EssenceLog& log) : mx_log(log) { ++mx_log.essencesMade; }
    ~FakeEssence() override { ++mx_log.essencesDeleted; }
    bool SalvageWave(const std::string&, unsigned long&, unsigned long&) override { return false; }
    bool SalvageThumbnail(const std::string&, const std::string&, bool, bool) override {
        return false;
    }
    bool SalvageMxf(const std::string&, const std::vector<std::string>&,
                    const std::vector<unsigned long>&, CMxfData&) override {
        return false;
    }
    bool SalvageMxfOp1b(const std::string&, const std::vector<std::string>&,
                        const std::vector<unsigned long>&, CMxfData&) override {
        return false;
    }
    bool ResetDuration(const std::string&, const std::vector<std::string>&,
                       const std::vector<unsigned long>&, unsigned long, CMxfData&) override {
        return false;
    }
    bool IsConsumerDV(const std::string& videoFile) override {
        mx_log.consumerDVFiles.push_back(videoFile);
        return mx_log.consumerDV;
    }

private:
    EssenceLog& mx_log;
};

// Registers itself while it lives and puts "nothing registered" back afterwards.
class FakeEssenceFactory : public CEssenceFactory {
public:
    FakeEssenceFactory() { Register(this); }
    ~FakeEssenceFactory() override { Register(nullptr); }
    EssenceLog log;
    std::vector<IFileIOFactory*> createdWith;

protected:
    IEssence* create(IFileIOFactory* factory) override {
        createdWith.push_back(factory);
        return factory ? new FakeEssence(log) : nullptr;
    }
    ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    IXmlReader* createXmlReader() override { return nullptr; }
    IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override {
        return nullptr;
    }
};

// A factory that only tells its medium type (the real ones make no type-3 factory).
class MediaTypeFactory : public IFileIOFactory {
public:
    explicit MediaTypeFactory(unsigned long type) : mx_type(type) {}
    ~MediaTypeFactory() override = default;
    IFileIO* GetFileIO(bool) override { return nullptr; }
    IStreamFileIO* GetStreamFileIO(unsigned long) override { return nullptr; }
    IDirectoryScan* GetDirectoryScan() override { return nullptr; }
    IDirectoryOp* GetDirectoryOp() override { return nullptr; }
    IConnectionOp* GetConnectionOp() override { return nullptr; }
    unsigned long GetMediaType() override { return mx_type; }
    unsigned long GetClusterSize() override { return 0; }
    IFileIOFactory* Clone() override { return nullptr; }
    void Release() override {}

private:
    unsigned long mx_type;
};

// An owner for items under test whose destruction the test can count.
class CountedOwner : public CRefer {
public:
    explicit CountedOwner(int* destroyed = nullptr) : mx_pDestroyed(destroyed) {}
    ~CountedOwner() override {
        if (mx_pDestroyed) ++*mx_pDestroyed;
    }

private:
    int* mx_pDestroyed;
};

// One call and the one error record it must leave (null: none).
struct Refusal {
    const char* what;
    std::function<long()> call;
    long status;
    const char* message;
};

inline void ExpectAnswers(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(c.call(), c.status) << c.what;
        const auto records = capture.Records();
        if (c.message) {
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0].message, c.message) << c.what;
            EXPECT_EQ(records[0].level, 0);
        } else {
            EXPECT_TRUE(records.empty()) << c.what << ": " << records[0].message;
        }
    }
}

}  // namespace kivo_middle_clip_manager::testing_support
