#include "platform/system_fonts.hpp"

#include <windows.h>
#include <dwrite.h>
#include <dwrite_2.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/win32/wide.hpp"

namespace quillmarsh::platform {

namespace {

constexpr std::size_t MAX_FONTS = 8;
// The family the fallback starts from: the system's interface font.
constexpr const wchar_t* BASE_FAMILY = L"Segoe UI";

// Holds one reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** put() {
        if (p_) p_->Release();
        p_ = nullptr;
        return &p_;
    }
    template <class U>
    bool query(Ref<U>& out) const {
        return p_ && SUCCEEDED(p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put())));
    }

private:
    T* p_ = nullptr;
};

// The one character, with the user's locale, as the fallback reads text. Lives on the caller's
// stack for one call: its reference count is not its lifetime.
class OneCharacter final : public IDWriteTextAnalysisSource {
public:
    OneCharacter(const wchar_t* text, UINT32 length, const wchar_t* locale)
        : text_(text), length_(length), locale_(locale) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteTextAnalysisSource)) {
            *out = static_cast<IDWriteTextAnalysisSource*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        *text = position < length_ ? text_ + position : nullptr;
        *length = position < length_ ? length_ - position : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text, UINT32* length) override {
        bool inside = position > 0 && position <= length_;
        *text = inside ? text_ : nullptr;
        *length = inside ? position : 0;
        return S_OK;
    }
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
        return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length, const WCHAR** locale) override {
        *length = position < length_ ? length_ - position : 0;
        *locale = locale_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 position, UINT32* length,
                                                    IDWriteNumberSubstitution** substitution) override {
        *length = position < length_ ? length_ - position : 0;
        *substitution = nullptr;
        return S_OK;
    }

private:
    const wchar_t* text_;
    UINT32 length_;
    const wchar_t* locale_;
};

struct Candidate {
    SystemFont font;
    bool bold = false;  // a bold face of its own, not a regular one thickened when drawn
};

class Finder {
public:
    Finder(IDWriteFactory* factory, char32_t code_point, bool bold)
        : factory_(factory), code_point_(code_point), bold_(bold) {}

    // The system's own choice: the fallback from the interface font, in the weight asked for;
    // for bold also in the regular weight, which a family without a bold face has.
    void from_fallback() {
        Ref<IDWriteFactory2> factory2;
        Ref<IDWriteFontFallback> fallback;
        // Missing before Windows 8.1.
        if (FAILED(factory_->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(factory2.put()))) ||
            !factory2) {
            return;
        }
        if (FAILED(factory2->GetSystemFontFallback(fallback.put())) || !fallback) return;
        Ref<IDWriteFontCollection> collection;
        if (FAILED(factory_->GetSystemFontCollection(collection.put(), FALSE))) return;
        wchar_t text[2];
        UINT32 length = 0;
        if (code_point_ >= 0x10000) {
            text[length++] = static_cast<wchar_t>(0xD800 + ((code_point_ - 0x10000) >> 10));
            text[length++] = static_cast<wchar_t>(0xDC00 + ((code_point_ - 0x10000) & 0x3FF));
        } else {
            text[length++] = static_cast<wchar_t>(code_point_);
        }
        wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
        if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) <= 0) locale[0] = L'\0';
        OneCharacter source(text, length, locale);
        auto map = [&](DWRITE_FONT_WEIGHT weight) {
            UINT32 mapped_length = 0;
            FLOAT scale = 1.0f;
            Ref<IDWriteFont> font;
            HRESULT result =
                fallback->MapCharacters(&source, 0, length, collection.get(), BASE_FAMILY, weight,
                                        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, &mapped_length,
                                        font.put(), &scale);
            // No font: nothing can draw it. A font for less than the whole character is no answer.
            if (SUCCEEDED(result) && font && mapped_length == length) add(font.get());
        };
        if (bold_) map(DWRITE_FONT_WEIGHT_BOLD);
        map(DWRITE_FONT_WEIGHT_NORMAL);
    }

    // Every family of the system's collection whose font in the asked weight has the character.
    void from_collection() {
        Ref<IDWriteFontCollection> collection;
        if (FAILED(factory_->GetSystemFontCollection(collection.put(), FALSE)) || !collection) return;
        UINT32 families = collection->GetFontFamilyCount();
        for (UINT32 i = 0; i < families && found_.size() < MAX_FONTS; ++i) {
            Ref<IDWriteFontFamily> family;
            Ref<IDWriteFont> font;
            if (FAILED(collection->GetFontFamily(i, family.put())) || !family) continue;
            if (FAILED(family->GetFirstMatchingFont(bold_ ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
                                                    DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                                    font.put())) ||
                !font) {
                continue;
            }
            add(font.get());
        }
    }

    std::vector<SystemFont> take() {
        if (bold_) std::stable_partition(found_.begin(), found_.end(), [](const Candidate& c) { return c.bold; });
        std::vector<SystemFont> fonts;
        for (auto& candidate : found_) fonts.push_back(std::move(candidate.font));
        return fonts;
    }

    bool empty() const { return found_.empty(); }
    bool full() const { return found_.size() >= MAX_FONTS; }

private:
    void add(IDWriteFont* font) {
        if (full()) return;
        BOOL has = FALSE;
        if (FAILED(font->HasCharacter(static_cast<UINT32>(code_point_), &has)) || !has) return;
        Ref<IDWriteFontFace> face;
        if (FAILED(font->CreateFontFace(face.put())) || !face) return;
        switch (face->GetType()) {
            case DWRITE_FONT_FACE_TYPE_TRUETYPE:
            case DWRITE_FONT_FACE_TYPE_CFF:
            case DWRITE_FONT_FACE_TYPE_TRUETYPE_COLLECTION:
                break;
            default:
                return;  // Type 1, bitmap and vector fonts: no outlines the caller can read
        }
        UINT32 count = 0;
        if (FAILED(face->GetFiles(&count, nullptr)) || count != 1) return;
        Ref<IDWriteFontFile> file;
        if (FAILED(face->GetFiles(&count, file.put())) || !file) return;
        auto path = local_path(file.get());
        if (!path) return;
        SystemFont found{std::move(*path), static_cast<int>(face->GetIndex())};
        for (const auto& candidate : found_) {
            if (candidate.font.path == found.path && candidate.font.index == found.index) return;
        }
        bool bold = font->GetWeight() >= DWRITE_FONT_WEIGHT_SEMI_BOLD &&
                    (font->GetSimulations() & DWRITE_FONT_SIMULATIONS_BOLD) == 0;
        found_.push_back({std::move(found), bold});
    }

    // The file's path when it is a file on this computer (not a font from memory or elsewhere).
    static std::optional<std::string> local_path(IDWriteFontFile* file) {
        const void* key = nullptr;
        UINT32 key_size = 0;
        Ref<IDWriteFontFileLoader> loader;
        Ref<IDWriteLocalFontFileLoader> local;
        if (FAILED(file->GetReferenceKey(&key, &key_size)) || FAILED(file->GetLoader(loader.put()))) {
            return std::nullopt;
        }
        if (!loader.query(local)) return std::nullopt;
        UINT32 length = 0;
        if (FAILED(local->GetFilePathLengthFromKey(key, key_size, &length)) || length == 0) return std::nullopt;
        std::wstring path(length + 1, L'\0');
        if (FAILED(local->GetFilePathFromKey(key, key_size, path.data(), length + 1))) return std::nullopt;
        path.resize(wcsnlen(path.c_str(), path.size()));
        auto narrow = win32::narrow_strict(path);
        if (!narrow || narrow->empty()) return std::nullopt;
        return narrow;
    }

    IDWriteFactory* factory_;
    char32_t code_point_;
    bool bold_;
    std::vector<Candidate> found_;
};

// DirectWrite's shared factory, made once; none when DirectWrite cannot be loaded.
IDWriteFactory* factory() {
    static IDWriteFactory* const made = [] {
        IUnknown* unknown = nullptr;
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &unknown))) {
            return static_cast<IDWriteFactory*>(nullptr);
        }
        return static_cast<IDWriteFactory*>(unknown);  // kept for the life of the process
    }();
    return made;
}

}  // namespace

std::vector<SystemFont> fonts_for_character(char32_t code_point, bool bold) {
    if (code_point == 0 || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return {};
    IDWriteFactory* dwrite = factory();
    if (!dwrite) return {};
    // The factory is shared across threads; one search at a time keeps the font objects of
    // each to itself.
    static std::mutex lock;
    std::lock_guard guard(lock);
    Finder finder(dwrite, code_point, bold);
    finder.from_fallback();
    if (finder.empty()) finder.from_collection();
    return finder.take();
}

}  // namespace quillmarsh::platform
