// The DV thumbnail creators: one value per 8x8 block (the upper eight bits of its DC
// coefficient), placed by the DV macroblock shuffling and sampled down to 80x60 BGR rows.
#pragma once

namespace kivo_middle_bitmap {

// Superblock row offsets and columns of the five blocks of a macroblock run.
constexpr int kRowOrder[5] = {2, 6, 8, 0, 4};
constexpr int kColumnOrder[5] = {2, 1, 3, 0, 4};

// Video block k of a DIF sequence: after the 480 header, subcode and VAUX bytes, nine groups of
// one audio block and fifteen video blocks.
inline unsigned char limitUChar(int value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

template <typename Byte>
inline Byte* videoBlock(Byte* sequence, int k)
{
    return sequence + 480 + 1280 * (k / 15) + 80 * (k % 15 + 1);
}

class DvBitmapCreator {
public:
    virtual ~DvBitmapCreator() = default;
    // Bytes of the family's whole DIF frame; the caller refuses shorter buffers.
    virtual unsigned long getRequiredSize(bool oddFrame) const = 0;
    // Fills out (14400 bytes) with 80x60 bottom-up BGR rows; false for a null argument.
    virtual bool Create(const unsigned char* frame, unsigned char* out, bool oddFrame) = 0;
};

class YuvSd {
public:
    YuvSd(int rows, int chromaStride);
    ~YuvSd();
    YuvSd(const YuvSd&) = delete;
    YuvSd& operator=(const YuvSd&) = delete;
    // Store the level of a DC byte (the byte read as signed, plus 128).
    void SetY(int index, unsigned char byte) { mx_y[index] = static_cast<unsigned char>(byte - 128); }
    void SetCb(int index, unsigned char byte) { mx_cb[index] = static_cast<unsigned char>(byte - 128); }
    void SetCr(int index, unsigned char byte) { mx_cr[index] = static_cast<unsigned char>(byte - 128); }
    const unsigned char* GetYPointer(int index) const { return mx_y + index; }
    const unsigned char* GetCbPointer(int index) const { return mx_cb + index; }
    const unsigned char* GetCrPointer(int index) const { return mx_cr + index; }
    int ChromaStride() const { return mx_stride; }

private:
    unsigned char* mx_y;
    unsigned char* mx_cb;
    unsigned char* mx_cr;
    int mx_stride;
};

class DvSdBitmapCreator : public DvBitmapCreator {
public:
    DvSdBitmapCreator(unsigned long system, bool wide) : mx_system(system), mx_wide(wide) {}
    unsigned long getRequiredSize(bool /*oddFrame*/) const override
    {
        return getFrameDataSize() * getLoopCount();
    }
    bool Create(const unsigned char* frame, unsigned char* out, bool oddFrame) override;

protected:
    virtual int getPositionX(int mb, int column) const = 0;
    virtual int getPositionY(int mb, int column, int row) const = 0;
    virtual void setYUV(int mb, int x, int y, const unsigned char* block, YuvSd& yuv) const = 0;
    virtual unsigned long getVideoComp() const = 0;
    virtual unsigned long getLoopCount() const = 0;
    virtual int getChromaStride() const = 0;

    unsigned long getFrameDataSize() const { return mx_system == 64 ? 120000 : 144000; }
    int getSequenceCount() const { return mx_system == 64 ? 10 : 12; }
    int getHeight() const { return mx_system == 64 ? 60 : 72; }
    void yuvToBitmap80x60(const YuvSd& yuv, unsigned char* out) const;

    unsigned long mx_system;
    bool mx_wide;
};

class Dv411BitmapCreator : public DvSdBitmapCreator {
public:
    using DvSdBitmapCreator::DvSdBitmapCreator;

protected:
    int getPositionX(int mb, int column) const override;
    int getPositionY(int mb, int column, int row) const override;
    void setYUV(int mb, int x, int y, const unsigned char* block, YuvSd& yuv) const override;
    unsigned long getVideoComp() const override { return 1024; }
    unsigned long getLoopCount() const override { return 1; }
    int getChromaStride() const override { return 23; }
};

class Dv420BitmapCreator : public DvSdBitmapCreator {
public:
    using DvSdBitmapCreator::DvSdBitmapCreator;

protected:
    int getPositionX(int mb, int column) const override;
    int getPositionY(int mb, int column, int row) const override;
    void setYUV(int mb, int x, int y, const unsigned char* block, YuvSd& yuv) const override;
    unsigned long getVideoComp() const override { return 0x4800; }
    unsigned long getLoopCount() const override { return 1; }
    int getChromaStride() const override { return 45; }
};

class Dv50BitmapCreator : public DvSdBitmapCreator {
public:
    using DvSdBitmapCreator::DvSdBitmapCreator;

protected:
    int getPositionX(int mb, int column) const override;
    int getPositionY(int mb, int column, int row) const override;
    void setYUV(int mb, int x, int y, const unsigned char* block, YuvSd& yuv) const override;
    unsigned long getVideoComp() const override { return 0x4800; }
    unsigned long getLoopCount() const override { return 2; }
    int getChromaStride() const override { return 45; }
};

// High definition: one (Y, Cr, Cb) triple per 8x8 luminance block in a grid whose row 0 is the
// bottom of the picture, sampled down to 80x60.
class DvHdBitmapCreator : public DvBitmapCreator {
public:
    DvHdBitmapCreator(bool wide, int width, int height);
    ~DvHdBitmapCreator() override;
    bool Create(const unsigned char* frame, unsigned char* out, bool oddFrame) override;

protected:
    // The frame whose first channels hold the picture; may rearrange `frame` in place, which is
    // why Create works on a private copy.
    virtual unsigned char* shiftDif(unsigned char* frame, bool oddFrame) = 0;
    virtual void createDdBitmap(unsigned char* frame) = 0;
    virtual int getOrgPosX(int x) const = 0;
    virtual int getOrgPosY(int row) const = 0;

    // Places macroblock (mx, mj), mj counted from the top, of a video block's eight DC bytes.
    void setMacroBlock(int mx, int mj, const unsigned char* block);
    // The four luminance blocks of a video block side by side in grid row 0 from column x.
    void setSideBySide(int x, const unsigned char* block);
    void thinOut(unsigned char* out) const;
    int getY(int x, int y) const { return cell(x, y)[0] ^ 0x80; }
    int getCr(int x, int y) const { return cell(x, y)[1] ^ 0x80; }
    int getCb(int x, int y) const { return cell(x, y)[2] ^ 0x80; }
    bool isWide() const { return mx_wide; }

private:
    const unsigned char* cell(int x, int y) const { return mx_grid + 3 * (x + mx_width * y); }
    void setCell(int x, int y, unsigned char yv, unsigned char cr, unsigned char cb);

    bool mx_wide;
    int mx_width;
    int mx_height;
    unsigned char* mx_grid;
};

class DvHd50iBitmapCreator : public DvHdBitmapCreator {
public:
    explicit DvHd50iBitmapCreator(bool wide) : DvHdBitmapCreator(wide, 180, 135) {}
    unsigned long getRequiredSize(bool /*oddFrame*/) const override { return 576000; }

protected:
    unsigned char* shiftDif(unsigned char* frame, bool /*oddFrame*/) override { return frame; }
    void createDdBitmap(unsigned char* frame) override;
    int getOrgPosX(int x) const override { return 9 * x / 4; }
    int getOrgPosY(int row) const override;
};

class DvHd60iBitmapCreator : public DvHdBitmapCreator {
public:
    explicit DvHd60iBitmapCreator(bool wide) : DvHdBitmapCreator(wide, 160, 135) {}
    unsigned long getRequiredSize(bool /*oddFrame*/) const override { return 480000; }

protected:
    unsigned char* shiftDif(unsigned char* frame, bool /*oddFrame*/) override { return frame; }
    void createDdBitmap(unsigned char* frame) override;
    int getOrgPosX(int x) const override { return 2 * x; }
    int getOrgPosY(int row) const override;
};

class DvHd720pBitmapCreator : public DvHdBitmapCreator {
public:
    DvHd720pBitmapCreator(unsigned long system, bool wide)
        : DvHdBitmapCreator(wide, 120, 90), mx_system(system)
    {
    }
    // One picture is two channels; the second picture follows the first.
    unsigned long getRequiredSize(bool oddFrame) const override
    {
        return (mx_system == 64 ? 240000ul : 288000ul) * (oddFrame ? 2 : 1);
    }

protected:
    unsigned char* shiftDif(unsigned char* frame, bool oddFrame) override;
    void createDdBitmap(unsigned char* frame) override;
    int getOrgPosX(int x) const override { return 3 * x / 2; }
    int getOrgPosY(int row) const override { return isWide() ? 2 * row - 14 : 3 * row / 2; }

private:
    unsigned long mx_system;
};

// Creator of the frame's family, or null when no creator fits. Reads only the frame's packs.
DvBitmapCreator* getCreator(const unsigned char* frame, unsigned long frameSize, bool wide);

}  // namespace kivo_middle_bitmap
