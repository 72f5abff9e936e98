#include "trelkit/api/readers.h"

#include <memory>
#include <utility>
#include <vector>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "trelkit/api/file_device.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/api/system.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/validation/cross_validator.h"
#include "trelkit/validation/index_validator.h"
#include "trelkit/validation/metadata_reports.h"
#include "trelkit/validation/metadata_validator.h"
#include "trelkit/validation/structure_validator.h"
#include "trelkit/validation/system_validator.h"

namespace {

// Stands between the kit and a caller's error handler for one reader call: the caller's document
// opens at the call's first report or pass and closes when the call ends, so the reports that come
// after the file layer's last pass (the essence stream's end) still arrive inside it. The caller
// holds this object's locator for the whole call; it answers the position of the pass in progress,
// else the last position a pass reached, never a pass's locator that has gone.
class ReaderCallReports : public ErrorHandler {
public:
    explicit ReaderCallReports(boost::shared_ptr<ErrorHandler> caller) : m_Caller(std::move(caller)), m_Locator(this) {}
    ReaderCallReports(const ReaderCallReports&) = delete;
    ReaderCallReports& operator=(const ReaderCallReports&) = delete;
    ~ReaderCallReports() override {
        try {
            close();
        } catch (...) {
            // The call's own outcome is the one reported.
        }
    }

    void setLocator(Locator* locator) override { m_Current = locator; }
    void startDocument() override {
        open();
        m_Passes.push_back(m_Current);
    }
    void endDocument() override {
        if (m_Current != nullptr) m_Last = m_Current->getPosition();
        if (!m_Passes.empty()) m_Passes.pop_back();
        m_Current = m_Passes.empty() ? nullptr : m_Passes.back();
    }
    void warning(const MXFUID& id, const std::string& message) override {
        open();
        m_Caller->warning(id, message);
    }
    void error(const MXFUID& id, const std::string& message) override {
        open();
        m_Caller->error(id, message);
    }
    void fatalError(const MXFUID& id, const std::string& message) override {
        open();
        m_Caller->fatalError(id, message);
    }

    // The caller's endDocument, once, when its document was opened.
    void close() {
        if (!m_Open) return;
        m_Open = false;
        m_Caller->endDocument();
    }

private:
    class CallLocator : public Locator {
    public:
        explicit CallLocator(const ReaderCallReports* owner) : m_Owner(owner) {}
        std::streampos getPosition() const override {
            return m_Owner->m_Current != nullptr ? m_Owner->m_Current->getPosition() : m_Owner->m_Last;
        }

    private:
        const ReaderCallReports* m_Owner;
    };

    void open() {
        if (m_Open) return;
        m_Open = true;
        m_Caller->setLocator(&m_Locator);
        m_Caller->startDocument();
    }

    boost::shared_ptr<ErrorHandler> m_Caller;
    CallLocator m_Locator;
    Locator* m_Current = nullptr;
    std::vector<Locator*> m_Passes;
    std::streampos m_Last = std::streampos(std::streamoff(-1));
    bool m_Open = false;
};

// The handler settings that both readers share, each replaced by its setter.
struct ReaderSettings {
    boost::shared_ptr<MXFMetadataFactory> factory;
    boost::shared_ptr<EssenceKeyFilter> keyFilter;
    boost::shared_ptr<MXFStructureHandler> structure;
    boost::shared_ptr<TrelkitMetadataHandler> metadata;
    boost::shared_ptr<MXFIndexHandler> index;
    boost::shared_ptr<MXFGCStructureHandler> gcStructure;
    boost::shared_ptr<MXFSDTICPSystemHandler> sdticp;
    boost::shared_ptr<MXFPDProxySystemHandler> proxy;
    boost::shared_ptr<MXFGCEssenceHandler> essence;
    boost::shared_ptr<ErrorHandler> errors;
};

// After a failed read: the stream's end, with the read's failure the one reported.
void finishQuietly(TrelkitEssenceStreamFilter* filter) {
    if (filter == nullptr) return;
    try {
        filter->finish();
    } catch (...) {
    }
}

// The objects between the file layer and the caller's metadata handler for one read.
class MetadataWiring {
public:
    // Nothing is made without a metadata handler; a validator, when given, stands in the caller's.
    MetadataWiring(const ReaderSettings& settings, TrelkitMetadataHandler* validator) {
        if (!settings.metadata) return;
        MXFMetadataFactory* factory = settings.factory.get();
        if (factory == nullptr) {
            m_Factory = boost::make_shared<TrelkitMetadataFactory>();
            if (settings.errors) m_Factory->setErrorHandler(settings.errors);
            factory = m_Factory.get();
        }
        m_Parser = std::make_unique<TrelkitMetadataParser>(
            validator != nullptr ? validator : settings.metadata.get(), factory);
        if (settings.errors) m_Parser->setErrorHandler(settings.errors.get());
    }

    KLVHandler* parser() const { return m_Parser.get(); }

private:
    boost::shared_ptr<MXFMetadataFactory> m_Factory;
    std::unique_ptr<TrelkitMetadataParser> m_Parser;
};

// The splitter and system parser between the file layer and the caller's essence-side handlers
// for one read; a system validator, when given, stands in the caller's system item and GC
// structure handlers, which it passes the events on to.
class EssenceWiring {
public:
    // Nothing is made when none of the four essence-side handlers is set.
    EssenceWiring(const ReaderSettings& settings, TrelkitSystemValidator* validator) {
        if (!settings.gcStructure && !settings.sdticp && !settings.proxy && !settings.essence) return;
        m_Splitter = std::make_unique<TrelkitEssenceSplitter>(nullptr, nullptr, nullptr, settings.keyFilter);
        if (validator != nullptr) {
            if (settings.gcStructure) validator->setGCStructureHandler(settings.gcStructure.get());
            m_Splitter->setStructureHandler(static_cast<MXFGCStructureHandler*>(validator));
        } else if (settings.gcStructure) {
            m_Splitter->setStructureHandler(settings.gcStructure.get());
        }
        if (settings.sdticp || settings.proxy) {
            m_System = std::make_unique<TrelkitSystemParser>();
            if (validator != nullptr) {
                m_System->setSDTICPSystemHandler(static_cast<MXFSDTICPSystemHandler*>(validator));
                m_System->setPDProxySystemHandler(static_cast<MXFLissendraProxySystemHandler*>(validator));
            } else {
                if (settings.sdticp) m_System->setSDTICPSystemHandler(settings.sdticp.get());
                if (settings.proxy) m_System->setPDProxySystemHandler(settings.proxy.get());
            }
            if (settings.errors) m_System->setErrorHandler(settings.errors.get());
            m_Splitter->setSystemHandler(m_System.get());
        }
        if (settings.essence) m_Splitter->setEssenceHandler(settings.essence.get());
        if (settings.errors) m_Splitter->setErrorHandler(settings.errors.get());
    }

    KLVHandler* splitter() const { return m_Splitter.get(); }

private:
    std::unique_ptr<TrelkitSystemParser> m_System;
    std::unique_ptr<TrelkitEssenceSplitter> m_Splitter;
};

// The caller's error handler wrapped so that a metadata finding can point at the set it concerns;
// both empty without an error handler.
struct WrappedErrors {
    boost::shared_ptr<TrelkitOverridableLocator> locator;
    boost::shared_ptr<ErrorHandler> handler;
};

WrappedErrors wrapErrors(const ReaderSettings& settings) {
    if (!settings.errors) return {};
    auto locator = boost::make_shared<TrelkitOverridableLocator>();
    return {locator, boost::make_shared<TrelkitOverridableLocator::ErrorHandler>(settings.errors, locator)};
}

// The settings of one reader call: the caller's error handler, when set, behind the call's reports.
ReaderSettings callSettings(const ReaderSettings& settings) {
    ReaderSettings call = settings;
    if (settings.errors) call.errors = boost::make_shared<ReaderCallReports>(settings.errors);
    return call;
}

// A call that succeeded: its document ends here, and a failure of the caller's endDocument is the
// call's (a failed call ends it quietly, with the call's last reference).
void closeReports(const ReaderSettings& call) {
    if (call.errors) static_cast<ReaderCallReports&>(*call.errors).close();
}

// A metadata validator over the caller's metadata handler, reporting through the wrapper.
std::unique_ptr<TrelkitMetadataValidator> makeMetadataValidator(const ReaderSettings& settings,
                                                                TrelkitCrossValidator* cross,
                                                                const WrappedErrors& wrapped) {
    auto validator = std::make_unique<TrelkitMetadataValidator>(settings.metadata.get(), cross);
    validator->setErrorHandler(wrapped.handler.get());
    validator->setLocator(wrapped.locator);
    return validator;
}

// A system validator over the caller's SDTI-CP handler, which also passes proxy items on.
std::unique_ptr<TrelkitSystemValidator> makeSystemValidator(const ReaderSettings& settings,
                                                            TrelkitCrossValidator* cross, ErrorHandler* errors,
                                                            uint64_t position) {
    auto validator = std::make_unique<TrelkitSystemValidator>(settings.sdticp.get(), cross, position);
    validator->setErrorHandler(errors);
    if (settings.proxy) validator->setPDProxySystemHandler(settings.proxy.get());
    return validator;
}

// Forwards the structure and index events of a caller's own pass to the file reader's initializing
// handlers; a forwarded startStream or startIndex makes the reader initialized.
class TrelkitRandomReaderImplInitializer : public MXFStructureHandler, public MXFIndexHandler {
public:
    TrelkitRandomReaderImplInitializer(MXFStructureHandler* structure, MXFIndexHandler* index, bool* initialized)
        : m_Structure(structure), m_Index(index), m_Initialized(initialized) {}

    void runIn(uint64_t length) override { m_Structure->runIn(length); }
    void startStream() override {
        m_Structure->startStream();
        *m_Initialized = true;
    }
    void endStream(bool aborted) override { m_Structure->endStream(aborted); }
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override {
        m_Structure->startPartition(key, value, packSize);
    }
    void endPartition(const KLVKey& key) override { m_Structure->endPartition(key); }
    void randomIndex(const MXFRandomIndex& index) override { m_Structure->randomIndex(index); }

    void startIndex() override {
        m_Index->startIndex();
        *m_Initialized = true;
    }
    void endIndex() override { m_Index->endIndex(); }
    void handle(const MXFIndexTableSegment& segment) override { m_Index->handle(segment); }

private:
    MXFStructureHandler* m_Structure;
    MXFIndexHandler* m_Index;
    bool* m_Initialized;
};

// The ten setters both readers share; each stores its pointer for the next call.
template <typename Interface>
class ReaderWithSettings : public Interface {
public:
    void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) override { m_Settings.factory = factory; }
    void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) override { m_Settings.keyFilter = filter; }
    void setStructureHandler(boost::shared_ptr<MXFStructureHandler> handler) override { m_Settings.structure = handler; }
    void setMetadataHandler(boost::shared_ptr<TrelkitMetadataHandler> handler) override { m_Settings.metadata = handler; }
    void setIndexHandler(boost::shared_ptr<MXFIndexHandler> handler) override { m_Settings.index = handler; }
    void setGCStructureHandler(boost::shared_ptr<MXFGCStructureHandler> handler) override {
        m_Settings.gcStructure = handler;
    }
    void setSDTICPSystemHandler(boost::shared_ptr<MXFSDTICPSystemHandler> handler) override {
        m_Settings.sdticp = handler;
    }
    void setPDProxySystemHandler(boost::shared_ptr<MXFPDProxySystemHandler> handler) override {
        m_Settings.proxy = handler;
    }
    void setGCEssenceHandler(boost::shared_ptr<MXFGCEssenceHandler> handler) override { m_Settings.essence = handler; }
    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) override { m_Settings.errors = handler; }

protected:
    ReaderSettings m_Settings;
};

class TrelkitRandomReaderImpl : public ReaderWithSettings<TrelkitRandomReader> {
public:
    explicit TrelkitRandomReaderImpl(boost::shared_ptr<std::istream> stream) : m_Stream(stream) {
        if (m_Stream) m_Reader.setStream(*m_Stream);
    }
    ~TrelkitRandomReaderImpl() override {
        clearWiring();
        m_Initializer.reset();
        m_Settings = ReaderSettings();
    }

    void initialize(bool search) override {
        const ReaderSettings settings = callSettings(m_Settings);
        initializeReader(settings, true, search, true);
        closeReports(settings);
    }
    void initialize() override {
        const ReaderSettings settings = callSettings(m_Settings);
        initializeReader(settings, false, false, true);
        closeReports(settings);
    }

    void readMetadata(int partitionIndex) override {
        const ReaderSettings call = callSettings(m_Settings);
        prepare(call);
        // Under validation the file reader, the factory and the parser report through the wrapper.
        ReaderSettings settings = call;
        const WrappedErrors wrapped = wrapErrors(call);
        settings.errors = wrapped.handler;
        if (settings.errors) m_Reader.setErrorHandler(settings.errors.get());
        std::unique_ptr<TrelkitMetadataValidator> validator;
        if (settings.metadata && settings.errors)
            validator = makeMetadataValidator(settings, crossValidator(settings.errors.get()), wrapped);
        MetadataWiring wiring(settings, validator.get());
        if (wiring.parser() != nullptr) m_Reader.setMetadataHandler(wiring.parser());
        {
            WiringGuard guard(this);
            m_Reader.readMetadata(partitionIndex);
        }
        closeReports(call);
    }

    void readIndex(uint32_t indexSID, bool absoluteOffsets) override {
        const ReaderSettings settings = callSettings(m_Settings);
        prepare(settings);
        std::unique_ptr<TrelkitIndexValidator> validator;
        if (settings.index && settings.errors) {
            validator = std::make_unique<TrelkitIndexValidator>(settings.index.get(),
                                                                crossValidator(settings.errors.get()));
            validator->setErrorHandler(settings.errors.get());
            m_Reader.setIndexHandler(validator.get());
        } else if (settings.index) {
            m_Reader.setIndexHandler(settings.index.get());
        }
        {
            WiringGuard guard(this);
            m_Reader.readIndex(indexSID, absoluteOffsets);
        }
        closeReports(settings);
    }

    void readEssence(uint32_t bodySID) override { readEssence(bodySID, 0, -1); }
    void readEssence(uint32_t bodySID, int64_t position) override { readEssence(bodySID, position, 1); }
    void readEssence(uint32_t bodySID, int64_t position, int64_t count) override {
        const ReaderSettings settings = callSettings(m_Settings);
        prepare(settings);
        std::unique_ptr<TrelkitSystemValidator> validator;
        if (settings.sdticp && settings.errors) {
            validator = makeSystemValidator(settings, crossValidator(settings.errors.get()), settings.errors.get(),
                                            static_cast<uint64_t>(position));
        }
        EssenceWiring wiring(settings, validator.get());
        std::unique_ptr<TrelkitEssenceStreamFilter> filter;
        if (wiring.splitter() != nullptr) {
            filter = std::make_unique<TrelkitEssenceStreamFilter>(wiring.splitter());
            m_Reader.setEssenceHandler(filter.get());
        }
        {
            WiringGuard guard(this);
            try {
                m_Reader.readEssence(bodySID, position, count);
            } catch (...) {
                finishQuietly(filter.get());
                throw;
            }
            if (filter) filter->finish();
        }
        closeReports(settings);
    }

    MXFStructureHandler* getInitializingStructureHandler() override { return initializer(); }
    MXFIndexHandler* getInitializingIndexHandler() override { return initializer(); }

private:
    // Made at first need and kept, so facts of one reading are held against later ones; told the
    // error handler of the reading at hand, and no longer once the reading is over.
    TrelkitCrossValidator* crossValidator(ErrorHandler* errors) {
        if (!m_Cross) m_Cross = boost::make_shared<TrelkitCrossValidator>();
        m_Cross->setErrorHandler(errors);
        return m_Cross.get();
    }

    // Takes the file reader's wiring down when a read ends, so no pointer to the read's objects stays.
    class WiringGuard {
    public:
        explicit WiringGuard(TrelkitRandomReaderImpl* owner) : m_Owner(owner) {}
        ~WiringGuard() { m_Owner->clearWiring(); }

    private:
        TrelkitRandomReaderImpl* m_Owner;
    };

    void clearWiring() {
        m_Reader.resetStructureHandler();
        m_Reader.resetMetadataHandler();
        m_Reader.resetIndexHandler();
        m_Reader.resetEssenceHandler();
        m_Reader.resetErrorHandler();
        if (m_Cross) m_Cross->setErrorHandler(nullptr);
    }

    // A read's start: the partitions located first when they are not known, then a clean file
    // reader with the error handler.
    void prepare(const ReaderSettings& settings) {
        if (!m_Initialized) initializeReader(settings, false, false, false);
        clearWiring();
        if (settings.errors) m_Reader.setErrorHandler(settings.errors.get());
    }

    void initializeReader(const ReaderSettings& settings, bool rescan, bool search, bool wire) {
        clearWiring();
        std::unique_ptr<TrelkitStructureValidator> validator;
        WiringGuard guard(this);
        if (wire) {
            if (settings.errors) m_Reader.setErrorHandler(settings.errors.get());
            if (settings.structure && settings.errors) {
                validator = std::make_unique<TrelkitStructureValidator>(settings.structure.get(),
                                                                        crossValidator(settings.errors.get()));
                validator->setErrorHandler(settings.errors.get());
                m_Reader.setStructureHandler(validator.get());
            } else if (settings.structure) {
                m_Reader.setStructureHandler(settings.structure.get());
            }
        }
        if (m_Initialized && !rescan) {
            m_Reader.initialize();
            return;
        }
        // The kit's own file stream reads small pieces while the partitions are looked for.
        auto* fileStream = dynamic_cast<boost::iostreams::stream<ostrel::fam_source>*>(m_Stream.get());
        if (fileStream != nullptr) (*fileStream)->device().hints(trelkit::file_device::SMALL_READS, 1);
        try {
            m_Reader.locatePartitions(search);
        } catch (...) {
            if (fileStream != nullptr) {
                try {
                    (*fileStream)->device().hints(0, 1);
                } catch (...) {
                    // The scan's failure is the one reported.
                }
            }
            throw;
        }
        m_Initialized = true;
        if (fileStream != nullptr) (*fileStream)->device().hints(0, 1);
    }

    TrelkitRandomReaderImplInitializer* initializer() {
        if (!m_Initializer) {
            m_Initializer = boost::make_shared<TrelkitRandomReaderImplInitializer>(
                m_Reader.getInitializingStructureHandler(), m_Reader.getInitializingIndexHandler(), &m_Initialized);
        }
        return m_Initializer.get();
    }

    MXFRandomReader m_Reader;
    boost::shared_ptr<std::istream> m_Stream;
    boost::shared_ptr<TrelkitRandomReaderImplInitializer> m_Initializer;
    boost::shared_ptr<TrelkitCrossValidator> m_Cross;
    bool m_Initialized = false;
};

class TrelkitReaderImpl : public ReaderWithSettings<TrelkitReader> {
public:
    explicit TrelkitReaderImpl(boost::shared_ptr<std::istream> stream) : m_Stream(stream) {}

    void read() override {
        util::assertion_check(m_Stream != nullptr, "has stream");
        MXFReader reader;
        // Under validation everything of this read reports through the wrapper.
        const ReaderSettings call = callSettings(m_Settings);
        ReaderSettings settings = call;
        const WrappedErrors wrapped = wrapErrors(call);
        settings.errors = wrapped.handler;
        ErrorHandler* errors = settings.errors.get();
        if (errors != nullptr) reader.setErrorHandler(errors);
        ReadValidators validators(settings, wrapped);
        if (validators.structure)
            reader.setStructureHandler(validators.structure.get());
        else if (settings.structure)
            reader.setStructureHandler(settings.structure.get());
        MetadataWiring metadata(settings, validators.metadata.get());
        if (metadata.parser() != nullptr) reader.setMetadataHandler(metadata.parser());
        std::unique_ptr<MXFIndexParser> index;
        if (settings.index) {
            MXFIndexHandler* next = settings.index.get();
            if (validators.index) next = validators.index.get();
            index = std::make_unique<MXFIndexParser>(next);
            if (errors != nullptr) index->setErrorHandler(errors);
            reader.setIndexHandler(index.get());
        }
        // The file layer hands over each partition's essence as a stream of its own: the splitter and
        // the caller see one, as from the random reader.
        EssenceWiring essence(settings, validators.system.get());
        std::unique_ptr<TrelkitEssenceStreamFilter> filter;
        if (essence.splitter() != nullptr) {
            filter = std::make_unique<TrelkitEssenceStreamFilter>(essence.splitter());
            reader.setEssenceHandler(filter.get());
        }
        try {
            reader.read(*m_Stream);
        } catch (...) {
            finishQuietly(filter.get());
            throw;
        }
        if (filter) filter->finish();
        closeReports(call);
    }

private:
    // The validators of one read, made only under an error handler; the cross validator only when
    // one of the structure, metadata, index and SDTI-CP handlers is set.
    struct ReadValidators {
        ReadValidators(const ReaderSettings& settings, const WrappedErrors& wrapped) {
            ErrorHandler* errors = settings.errors.get();
            if (errors == nullptr) return;
            if (!settings.structure && !settings.metadata && !settings.index && !settings.sdticp) return;
            cross = std::make_unique<TrelkitCrossValidator>();
            cross->setErrorHandler(errors);
            if (settings.structure) {
                structure = std::make_unique<TrelkitStructureValidator>(settings.structure.get(), cross.get());
                structure->setErrorHandler(errors);
            }
            if (settings.metadata) metadata = makeMetadataValidator(settings, cross.get(), wrapped);
            if (settings.index) {
                index = std::make_unique<TrelkitIndexValidator>(settings.index.get(), cross.get());
                index->setErrorHandler(errors);
            }
            if (settings.sdticp) system = makeSystemValidator(settings, cross.get(), errors, 0);
        }

        std::unique_ptr<TrelkitCrossValidator> cross;
        std::unique_ptr<TrelkitStructureValidator> structure;
        std::unique_ptr<TrelkitMetadataValidator> metadata;
        std::unique_ptr<TrelkitIndexValidator> index;
        std::unique_ptr<TrelkitSystemValidator> system;
    };

    boost::shared_ptr<std::istream> m_Stream;
};

}  // namespace

boost::shared_ptr<TrelkitRandomReader> createTrelkitRandomReader(boost::shared_ptr<std::istream> stream) {
    return boost::make_shared<TrelkitRandomReaderImpl>(stream);
}

boost::shared_ptr<TrelkitReader> createTrelkitReader(boost::shared_ptr<std::istream> stream) {
    return boost::make_shared<TrelkitReaderImpl>(stream);
}

// ---- TrelkitEssenceStreamFilter ------------------------------------------------------------------

void TrelkitEssenceStreamFilter::startStream(bool accurateLengths) {
    if (m_Started) return;
    m_Started = true;
    DullKLVFilter::startStream(accurateLengths);
}

void TrelkitEssenceStreamFilter::endStream(bool) {}

void TrelkitEssenceStreamFilter::finish() {
    if (!m_Started) return;
    m_Started = false;
    DullKLVFilter::endStream(false);
}
