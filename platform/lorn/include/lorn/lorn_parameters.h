// The host's parameter documents: the writer (CompID_ParametersWriter; IID_IParametersWriter,
// IID_IParametersWriter3, IID_IParametersWriter4) on which a component describes its parameters and
// writes its values, and the reader (CompID_ParametersReader, IID_IParametersReader) that reads a
// document back and calls the component's IParametersHandler.
#pragma once

#include "lorn/lorn_string.h"
#include "lorn/lorn_value.h"

namespace Vesk {

// Called back by the reader: Start, Component, then per track Track, per parameter set
// ParameterSet and one Parameter per value, and End. A negative result stops the reading.
class IParametersHandler : public ILornUnknown {
public:
    virtual int32_t Start() = 0;
    virtual int32_t Component(lornUID componentId) = 0;
    virtual int32_t Track(uint32_t index) = 0;
    virtual int32_t ParameterSet(lornUID setId, ILornString* name, float version, int32_t flags) = 0;
    virtual int32_t Parameter(lornUID parameterId, ILornValue* value) = 0;
    virtual int32_t End() = 0;

protected:
    ~IParametersHandler() = default;
};

class IParametersReader : public ILornUnknown {
public:
    // The reader keeps a reference to the handler.
    virtual int32_t SetHandler(IParametersHandler* handler) = 0;
    // Reads a document a parameters writer made and calls the handler back.
    virtual int32_t Parse(const ILornString* document) = 0;

protected:
    ~IParametersReader() = default;
};

// Calls come in document order: Begin, Track, the descriptions (groups, parameters with their
// default, choices and dependencies, layout hints), parameter sets with their values, Finish.
// Strings and values are copied; the caller keeps its references.
class IParametersWriter : public ILornUnknown {
public:
    virtual int32_t Begin(const lornUID& componentId, float version) = 0;
    // Closes what is open and hands out the document text (one reference).
    virtual int32_t Finish(ILornString** out) = 0;
    virtual int32_t Track(uint32_t index) = 0;
    virtual int32_t BeginDescriptions(float version) = 0;
    virtual int32_t EndDescriptions() = 0;
    virtual int32_t BeginGroup(const lornUID& groupId, ILornString* name, ILornString* displayName,
                               int32_t flags) = 0;
    virtual int32_t EndGroup() = 0;
    virtual int32_t DeclareParameter(const lornUID& parameterId, ILornString* name, ILornString* displayName,
                                     int32_t flags, const lornUID& valueTypeId) = 0;
    virtual int32_t SetDefaultValue(ILornValue* value) = 0;
    // number counts the choices from 1; selected 1 marks the preselected one.
    virtual int32_t AddChoice(ILornString* label, int32_t number, int32_t selected) = 0;
    // The target (may be null) is in use (kind 1) or not (kind 2) while the last parameter has the
    // trigger value; other kinds are the renderer's.
    virtual int32_t AddDependency(int32_t kind, const lornUID* target, ILornValue* trigger, int32_t flags) = 0;
    virtual int32_t BeginParameterSet(const lornUID& setId, ILornString* name, float version, int32_t flags,
                                      int32_t options) = 0;
    virtual int32_t WriteParameter(const lornUID& parameterId, ILornValue* value) = 0;
    virtual int32_t EndParameterSet() = 0;
    virtual int32_t EndTrack() = 0;

protected:
    ~IParametersWriter() = default;
};

// Layout hints for the host's rendering of the descriptions.
class IParametersWriter2 : public IParametersWriter {
public:
    virtual int32_t BeginRow(int32_t columns) = 0;

protected:
    ~IParametersWriter2() = default;
};

class IParametersWriter3 : public IParametersWriter2 {
public:
    virtual int32_t SetColumns(int32_t columns, int32_t span = 0) = 0;
    virtual int32_t SetAlignment(int32_t horizontal, int32_t vertical) = 0;
    virtual int32_t SetIndent(int32_t indent) = 0;

protected:
    ~IParametersWriter3() = default;
};

class IParametersWriter4 : public IParametersWriter3 {
public:
    virtual int32_t SetLayoutOption(int32_t option, int32_t value) = 0;

protected:
    ~IParametersWriter4() = default;
};

}  // namespace Vesk
