// The kit's bridges between header metadata in a file and the object model: the factory that knows
// every set the kit handles, the parser that turns a partition's header metadata into a model and
// picks out the XML metadata packet, and the coder that writes a model (and that packet) back with
// a primer that also declares the index table segment tags.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/positions.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/model_factory.h"
#include "trelkit/mxf/metadata_coding.h"

// The structural, AES3, MPEG, VBI/ANC and text-based descriptive-metadata model factories, asked
// in that order.
class TrelkitMetadataFactory : public MXFMetadataModelFactory {
public:
    TrelkitMetadataFactory();
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};

boost::shared_ptr<MXFMetadataFactory> createTrelkitDefaultMetadataFactory();

// A KLV handler over one partition's header metadata. Packets under KEY_NRT_XML_METADATA (byte 7
// aside) are kept from the set parser and handed to the metadata handler's xmlMetadata when each
// ends; everything else goes to the set parser. Handler and factory are not owned.
class TrelkitMetadataParser : public KLVForwarder {
public:
    TrelkitMetadataParser(TrelkitMetadataHandler* handler, MXFMetadataFactory* factory);
    ~TrelkitMetadataParser() override;

    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void endIndividualItem(const KLVKey& key) override;
    void value(const unsigned char* data, uint64_t size) override;

    KLVHandler* target() override;
    void setErrorHandler(ErrorHandler* handler);

private:
    std::unique_ptr<MXFMetadataModelParser> m_ModelParser;
    std::unique_ptr<MXFMetadataParser> m_SetParser;
    TrelkitMetadataHandler* m_Handler;
    std::vector<unsigned char> m_XML;
    bool m_InXML = false;
};

// Codes a model through the factory into header metadata KLV for `output` (not owned), with the
// index table segment tags added to the primer; xmlMetadata writes one packet in the four-byte BER
// form where the call falls in the stream.
class TrelkitMetadataCoder : public TrelkitMetadataHandler {
public:
    TrelkitMetadataCoder(KLVHandler* output, MXFMetadataFactory* factory);
    ~TrelkitMetadataCoder() override;

    void startMetadata() override;
    void endMetadata() override;
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override;
    void xmlMetadata(const unsigned char* data, uint64_t size) override;
    // Takes effect from the next model on.
    virtual void setMetadataFactory(MXFMetadataFactory* factory);

private:
    std::unique_ptr<KLVMonitor> m_Monitor;
    std::unique_ptr<MXFMetadataPlusIndexPrimerCoder> m_PrimerCoder;
    std::unique_ptr<MXFMetadataModelCoder> m_ModelCoder;
};

// The rate itself when both its terms are non-zero; otherwise 8000/1 for the proxy sub-stream
// (format 3) and 48000/1 for the other formats 0 to 5; "valid essence format" for any other format.
MXFRational defaultAudioSamplingRate(int essenceFormat, const MXFRational& rate);
