// The Java entry points of kaldo.zqm.dvtp.plugin.filter.barcode.OrvantJNI
// (static native methods): argument access through JNI, the work in the
// calling thread's own plug-in, so that Java threads may read at once, each
// with its own results and cursor (the native functions keep the one
// process-wide plug-in for their single caller). No exception leaves them;
// Java failures are statuses or null.
#include <jni.h>

#include <new>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "plugin/Orvant.h"
#include "plugin/Platform.h"
#include "plugin/PluginState.h"

using bcr::plugin::ThreadPlugin;

namespace {

// The path as the file system takes it, converted from the Java string
// without approximations; false on any failure.
bool PathBytes(JNIEnv* env, jstring path, std::string* bytes) {
    const jsize length = env->GetStringLength(path);
    const jchar* chars = env->GetStringChars(path, nullptr);
    if (chars == nullptr) return false;
    const bool converted = bcr::plugin::ConvertUtf16ToCharset(
        reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length),
        bcr::plugin::LocaleCharset().c_str(), bytes);
    env->ReleaseStringChars(path, chars);
    return converted;
}

// The read as fnReadSymbols and fnSetDecodedResult make it, on the calling
// thread's plug-in.
int32_t ReadPageOnThisThread(const std::string& path, const std::vector<int32_t>& codes,
                             int32_t* info) {
    bcr::plugin::Plugin& plugin = ThreadPlugin();
    try {
        int32_t status = plugin.ReadSymbols(path.c_str(), 1, codes.data(),
                                            static_cast<int32_t>(codes.size()), info);
        if (status == BCR_OK) status = plugin.SetDecodedResult();
        return status;
    } catch (const std::bad_alloc&) {
        plugin.Release();
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t ReadWithCodes(const std::string& path, const jint* codes, jsize count) {
    std::vector<int32_t> wanted(codes, codes + count);
    for (int32_t code : wanted) {
        if (code < BCR_SYM_PDF417 || code > BCR_SYM_QR) return BCR_ERR_INVALID_ARG;
    }
    int32_t info = 0;
    const int32_t status = ReadPageOnThisThread(path, wanted, &info);
    return status == BCR_OK ? info : ConvertErrorCodeBarcode(status);
}

// A Java string decoded from UTF-8 bytes by Java's own decoder (ill-formed
// bytes become U+FFFD); null on failure.
jstring NewStringFromUtf8(JNIEnv* env, const std::string& utf8) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "([BLjava/lang/String;)V");
    jbyteArray bytes = env->NewByteArray(static_cast<jsize>(utf8.size()));
    jstring charset = env->NewStringUTF("UTF-8");
    jstring text = nullptr;
    if (constructor != nullptr && bytes != nullptr && charset != nullptr) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(utf8.size()),
                                reinterpret_cast<const jbyte*>(utf8.data()));
        text = static_cast<jstring>(env->NewObject(stringClass, constructor, bytes, charset));
    }
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        text = nullptr;
    }
    return text;
}

// The modified-UTF-8 characters of the nine string arguments of getContents,
// released when it goes.
class StringArguments {
public:
    StringArguments(JNIEnv* env, const jstring (&strings)[9]) : env_(env) {
        for (size_t i = 0; i < 9; ++i) {
            strings_[i] = strings[i];
            chars_[i] =
                strings[i] != nullptr ? env->GetStringUTFChars(strings[i], nullptr) : nullptr;
            complete_ = complete_ && chars_[i] != nullptr;
        }
    }
    ~StringArguments() {
        for (size_t i = 0; i < 9; ++i) {
            if (chars_[i] != nullptr) env_->ReleaseStringUTFChars(strings_[i], chars_[i]);
        }
    }
    StringArguments(const StringArguments&) = delete;
    StringArguments& operator=(const StringArguments&) = delete;
    bool Complete() const { return complete_; }
    const char* operator[](size_t i) const { return chars_[i]; }

private:
    JNIEnv* env_;
    jstring strings_[9] = {};
    const char* chars_[9] = {};
    bool complete_ = true;
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_readSymbols(
    JNIEnv* env, jclass, jstring path, jintArray codes) {
    if (path == nullptr || codes == nullptr) return BCR_ERR_FAILED;
    try {
        std::string pathBytes;
        if (!PathBytes(env, path, &pathBytes)) return BCR_ERR_FAILED;
        const jsize count = env->GetArrayLength(codes);
        jint* elements = env->GetIntArrayElements(codes, nullptr);
        if (elements == nullptr) return BCR_ERR_FAILED;
        int32_t status = BCR_ERR_FAILED;
        try {
            if (count >= 1) status = ReadWithCodes(pathBytes, elements, count);
        } catch (...) {
            ThreadPlugin().Release();
            status = BCR_ERR_FAILED;
        }
        env->ReleaseIntArrayElements(codes, elements, 0);
        return status;
    } catch (...) {
        return BCR_ERR_FAILED;
    }
}

JNIEXPORT jboolean JNICALL Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_hasNext(JNIEnv*,
                                                                                       jclass) {
    return ThreadPlugin().HasNext() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL
Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_getNext(JNIEnv* env, jclass) {
    const bcr::plugin::ResultStrings* entry = ThreadPlugin().Next();
    if (entry == nullptr) return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(9, stringClass, nullptr);
    if (array == nullptr) return nullptr;
    for (jsize i = 0; i < 9; ++i) {
        jstring value = env->NewStringUTF((*entry)[static_cast<size_t>(i)].c_str());
        if (value == nullptr) return nullptr;
        env->SetObjectArrayElement(array, i, value);
        env->DeleteLocalRef(value);
    }
    return array;
}

JNIEXPORT jstring JNICALL Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_getContents(
    JNIEnv* env, jclass, jstring encoding, jstring x0, jstring y0, jstring x1, jstring y1,
    jstring x2, jstring y2, jstring x3, jstring y3) {
    const StringArguments args(env, {encoding, x0, y0, x1, y1, x2, y2, x3, y3});
    if (!args.Complete()) return nullptr;
    try {
        const char* const corners[8] = {args[1], args[2], args[3], args[4],
                                        args[5], args[6], args[7], args[8]};
        std::string utf8;
        if (ThreadPlugin().GetContents(args[0], corners, &utf8) != BCR_OK) return nullptr;
        // The whole text: no buffer of fixed size cuts it.
        return NewStringFromUtf8(env, utf8);
    } catch (...) {
        return nullptr;
    }
}

JNIEXPORT jint JNICALL Java_kaldo_zqm_dvtp_plugin_filter_barcode_OrvantJNI_release(JNIEnv*,
                                                                                   jclass) {
    ThreadPlugin().Release();
    return BCR_OK;
}

}  // extern "C"
