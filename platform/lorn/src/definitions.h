// Attribute storage shared by the host's definition objects, and the definition components.
#pragma once

#include <mutex>

#include "lorn/host.h"

namespace lorn {

// Appends each setting and overwrites none, so repeated settings of one id stay visible in CopyTo.
class AttributeStore {
public:
    int32_t Set(const lornUID& attributeId, const lornUID& valueTypeId, const void* value, int32_t size);
    int32_t Get(const lornUID& attributeId, lornUID* valueTypeId, const void** value, int32_t* size);
    int32_t Count(uint32_t* count);
    // Notes the define call between the attribute steps; the record itself is kept by the caller.
    void RecordDefine();
    void CopyTo(std::vector<DefinitionAttribute>* attributes, std::vector<DefinitionStep>* steps);

private:
    // Guards both lists, which grow together in Set.
    std::mutex m_Lock;
    std::vector<DefinitionAttribute> m_Attributes;
    std::vector<DefinitionStep> m_Steps;
};

int32_t CreatePluginDefinition(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
int32_t CreateComponentDefinition(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

}  // namespace lorn
