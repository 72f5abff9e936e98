// The defect record of one clip load: the loaders set its flags while they read the clip XML, the
// clip model adds what it finds among the files and decides playability from it.
#pragma once

#include <map>

namespace kivo_middle_clip_manager {

class CAudioError {
public:
    unsigned noElement : 1 = 0;       // the channel exists, its "Audio" element does not
    unsigned reserved : 1 = 0;        // set by no loader
    unsigned noEmptyElement : 1 = 0;  // the channel slot is empty and has no "Audio" element
    unsigned channel : 1 = 0;
    unsigned audioFormat : 1 = 0;
    unsigned samplingRate : 1 = 0;
    unsigned bitsPerSample : 1 = 0;
    unsigned startByteOffset : 1 = 0;
    unsigned dataSize : 1 = 0;

    bool IsError() const {
        return noElement || reserved || noEmptyElement || channel || audioFormat || samplingRate ||
               bitsPerSample || startByteOffset || dataSize;
    }
};

class CMemoError {
public:
    unsigned textAndVoice : 1 = 0;
    unsigned noTextNoVoice : 1 = 0;
    unsigned sameMemoID : 1 = 0;
    unsigned notInXml : 1 = 0;
    unsigned voiceFileMissing : 1 = 0;
    unsigned invalidValue : 1 = 0;

    bool IsError() const {
        return textAndVoice || noTextNoVoice || sameMemoID || notInXml || voiceFileMissing ||
               invalidValue;
    }
};

class CClipError {
public:
    class CVideoError {
    public:
        unsigned noElement : 1 = 0;
        unsigned videoFormat : 1 = 0;
        unsigned codec : 1 = 0;
        unsigned activeLine : 1 = 0;
        unsigned frameRate : 1 = 0;
        unsigned timecodeType : 1 = 0;
        unsigned vfrRatio : 1 = 0;
        unsigned reserved : 1 = 0;  // set by no loader, still an error
        unsigned startTimecode : 1 = 0;
        unsigned endTimecode : 1 = 0;
        unsigned startBinaryGroup : 1 = 0;
        unsigned pulldown : 1 = 0;
        unsigned aspectRatio : 1 = 0;
        unsigned unusedOffset : 1 = 0;
        unsigned startByteOffset : 1 = 0;
        unsigned dataSize : 1 = 0;
        unsigned validAudioFlag : 1 = 0;

        bool IsError() const {
            return noElement || videoFormat || codec || activeLine || frameRate || timecodeType ||
                   vfrRatio || reserved || startTimecode || endTimecode || startBinaryGroup ||
                   pulldown || aspectRatio || unusedOffset || startByteOffset || dataSize ||
                   validAudioFlag;
        }
    };

    // Clip flags; the first three are the clip model's own findings.
    unsigned essenceMissing : 1 = 0;
    unsigned tempFileFound : 1 = 0;
    unsigned loadedFromTemp : 1 = 0;
    unsigned xmlBroken : 1 = 0;
    unsigned invalidVersion : 1 = 0;
    unsigned unknownItem : 1 = 0;
    unsigned recError : 1 = 0;
    unsigned clipName : 1 = 0;
    unsigned globalClipID : 1 = 0;
    unsigned duration : 1 = 0;
    unsigned editUnit : 1 = 0;
    unsigned relation : 1 = 0;
    unsigned data : 1 = 0;
    unsigned userArea : 1 = 0;

    std::map<unsigned long, CAudioError> audioErrors;
    CVideoError videoError;

    // Metadata flags.
    unsigned userClipName : 1 = 0;
    unsigned dataSource : 1 = 0;
    unsigned shotMark : 1 = 0;
    unsigned device : 1 = 0;
    unsigned scenario : 1 = 0;
    unsigned news : 1 = 0;
    unsigned memo : 1 = 0;
    unsigned proxy : 1 = 0;

    std::map<unsigned long, CMemoError> memoErrors;

    // Access flags.
    unsigned creator : 1 = 0;
    unsigned creationDate : 1 = 0;
    unsigned lastUpdatePerson : 1 = 0;
    unsigned lastUpdateDate : 1 = 0;

    // Shoot flags.
    unsigned shooter : 1 = 0;
    unsigned startDate : 1 = 0;
    unsigned endDate : 1 = 0;
    unsigned location : 1 = 0;

    // Thumbnail flags.
    unsigned thumbnail : 1 = 0;
    unsigned thumbnailFile : 1 = 0;
    unsigned thumbnailValue : 1 = 0;
};

}  // namespace kivo_middle_clip_manager
