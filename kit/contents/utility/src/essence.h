// The registry's salvage and thumbnail services.
#pragma once

#include <string>
#include <vector>

#include <gorran/essence_registry.h>
#include <hollin/essence_factory.h>
#include <vardo/salvage_mxf_op1b.h>

class CReadWAVE;
class IFileIOFactory;
class IStreamFileIO;
class ISalvage;

namespace kivo_middle_clip_manager {
class CMxfData;
}

// The OP1b salvager's observer. Its run returns 0 once it ended; the outcome comes in the finish
// notification, which this keeps (0 salvaged, -1 cancelled, -2 failed; -2 until it arrives).
class CMXFOp1bSalvageCallback : public ISalvageMXFNotify {
public:
    void Notify(unsigned long kind, long value) override;
    long GetResult() const { return mx_lResult; }

private:
    long mx_lResult = -2;
};

// Deletes every salvager in the list it refers to when it goes away, and empties the list.
template <class T>
class CAutoRelease {
public:
    explicit CAutoRelease(std::vector<T*>& list) : mx_list(list) {}
    ~CAutoRelease() {
        for (T* item : mx_list) delete item;
        mx_list.clear();
    }
    CAutoRelease(const CAutoRelease&) = delete;
    CAutoRelease& operator=(const CAutoRelease&) = delete;

private:
    std::vector<T*>& mx_list;
};

class CEssenceRegistry::Essence : public kivo_middle_clip_manager::IEssence {
public:
    explicit Essence(IFileIOFactory* factory);

    bool SalvageWave(const std::string& path, unsigned long& samplingRate, unsigned long& bitsPerSample) override;
    bool SalvageThumbnail(const std::string& bmpPath, const std::string& videoPath, bool wide,
                          bool oneFile) override;
    bool SalvageMxf(const std::string& videoName, const std::vector<std::string>& vcAudioFileName,
                    const std::vector<unsigned long>& vcChannel, kivo_middle_clip_manager::CMxfData& d) override;
    bool SalvageMxfOp1b(const std::string& path, const std::vector<std::string>& vcAudioFileName,
                        const std::vector<unsigned long>& vcChannel, kivo_middle_clip_manager::CMxfData& d) override;
    bool KeepsAFrame(const std::string& videoName, const std::vector<std::string>& vcAudioFileName,
                     const std::vector<unsigned long>& vcChannel, const kivo_middle_clip_manager::CMxfData& d) override;
    bool ResetDuration(const std::string& videoName, const std::vector<std::string>& vcAudioFileName,
                       const std::vector<unsigned long>& vcChannel, unsigned long duration,
                       kivo_middle_clip_manager::CMxfData& d) override;
    bool IsConsumerDV(const std::string& path) override;

private:
    bool FileRepair(const std::string& path);
    bool AVFileRepair(const std::string& videoName, const std::vector<std::string>& audioNames);
    template <class Reader>
    bool EssenceFileRepair(Reader& reader, IStreamFileIO* streamIO, const std::string& path);
    long OpenWave(CReadWAVE& reader, const std::string& path);
    bool OpenWaveWithRepair(CReadWAVE& reader, const std::string& path, bool& empty);
    bool SetParameter(ISalvage& salvager, const std::string& name, const kivo_middle_clip_manager::CMxfData& d);
    bool SetVideoParameter(ISalvage& salvager, const std::string& name, kivo_middle_clip_manager::CMxfData& d);
    bool SetAudioParameter(ISalvage& salvager, unsigned long channel, const std::string& name,
                           kivo_middle_clip_manager::CMxfData& d);
    bool GetVideoMetadata(ISalvage& salvager, kivo_middle_clip_manager::CMxfData& d);
    // A one-file clip the OP1b reader opens (also one of duration 0).
    bool IsReadableOp1b(const std::string& path);
    bool GetAudioMetadata(ISalvage& salvager, unsigned long channel, kivo_middle_clip_manager::CMxfData& d);
    // The picture file's salvager cut to `duration` frames and run; its results into d.
    bool RunVideoSalvager(ISalvage& salvager, unsigned long duration, kivo_middle_clip_manager::CMxfData& d);
    // The audio salvagers of the clip's audio files (SalvageMxf and ResetDuration), each named
    // after its file and given the clip's parameters; false after the first failure.
    bool AddAudioSalvagers(std::vector<ISalvage*>& list, bool reset, const std::string& videoName,
                           const std::vector<std::string>& vcAudioFileName,
                           const std::vector<unsigned long>& vcChannel, kivo_middle_clip_manager::CMxfData& d);

    IFileIOFactory* mx_factory;
};

// An 80x60 BMP thumbnail file.
class CEssenceRegistry::ThumbnailData : public kivo_middle_clip_manager::IThumbnailData {
public:
    ThumbnailData(const std::string& path, IFileIOFactory* factory);
    unsigned long GetSize() override;
    long GetData(unsigned char* buffer) override;
    long SetData(unsigned long frameOffset, const unsigned char* data) override;

private:
    std::string mx_path;
    IFileIOFactory* mx_factory;
    unsigned long mx_size;
};

// The thumbnail stored inside a one-file clip.
class CEssenceRegistry::ThumbnailDataInMxf : public kivo_middle_clip_manager::IThumbnailData {
public:
    ThumbnailDataInMxf(const std::string& path, IFileIOFactory* factory);
    ~ThumbnailDataInMxf() override;
    ThumbnailDataInMxf(const ThumbnailDataInMxf&) = delete;
    ThumbnailDataInMxf& operator=(const ThumbnailDataInMxf&) = delete;
    unsigned long GetSize() override;
    long GetData(unsigned char* buffer) override;
    long SetData(unsigned long frameOffset, const unsigned char* data) override;

private:
    std::string mx_path;
    IStreamFileIO* mx_streamIO;
};
