// The identity of a location (one contents root): where it lies, which card and slot, what kind
// of medium, and which eye of a 3D pair it records. A plain value, copied member by member.
#pragma once

#include <string>

namespace kivo_middle_clip_manager {

class CLocationID {
public:
    enum Type : int { KIVO = 0, HDD = 1, SD = 2, USB_SD = 3, OTHER = 4 };
    enum RightLeft : int { NONE = 0, LEFT = 1, RIGHT = 2 };

    CLocationID() = default;
    CLocationID(const std::string& directory, const std::string& serialNo, Type type,
                unsigned long slotNumber, RightLeft rightLeft)
        : mx_strDirectory(directory),
          mx_strSerialNo(serialNo),
          mx_eType(type),
          mx_ulSlotNumber(slotNumber),
          mx_eRightLeft(rightLeft) {}

    const std::string& GetDirectory() const { return mx_strDirectory; }
    const std::string& GetSerialNo() const { return mx_strSerialNo; }
    Type GetType() const { return mx_eType; }
    unsigned long GetSlotNumber() const { return mx_ulSlotNumber; }
    RightLeft GetRightLeft() const { return mx_eRightLeft; }

    bool operator==(const CLocationID&) const = default;

private:
    std::string mx_strDirectory;
    std::string mx_strSerialNo;
    Type mx_eType = KIVO;
    unsigned long mx_ulSlotNumber = 0;
    RightLeft mx_eRightLeft = NONE;
};

}  // namespace kivo_middle_clip_manager
