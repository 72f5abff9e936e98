/*
 * Runs a bundled installer: it unpacks an optional information archive into a temporary folder,
 * checks the conditions found there, unpacks the data, starts the program it finds and waits for
 * it. awakeFromNib sets up the languages first, because the menu titles and alerts are looked up
 * through them; applicationWillFinishLaunching then looks for a second instance, and
 * applicationDidFinishLaunching does the rest. The data is unpacked on a worker thread while the
 * main thread runs the progress window's modal session, and both share one ExtractParams. Failures
 * end in an alert and terminate(), which returns, so the caller has to stop by itself.
 */
#include "falder.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "cocoa/file_manager.h"
#include "ulvin/localizer.h"
#include "ulvin/resource_bundle.h"
#include "ulvin/ulvin_util.h"
#include "ulvin/ulvin_xml_loader.h"

namespace merrow_ulvin {

// The property list, under the library's Preferences folder, that UIMLogExistAtSignature searches.
const char* const Falder::INSTALLER_PREFERENCES = "com.merrow.utilities.installer.plist";
// Relative to the local Application Support folder; uninstallXMLExistAtName looks for its records
// here.
const char* const Falder::UNINSTALL_FOLDER = "Merrow/Uninstall";

namespace {

const char* Localized(const char* key) { return CLocalizer::GetLocalizer()->Localize(key); }

// "com.example.tool" gives "tool"; text without a dot comes back whole, and text ending in a dot
// gives an empty string.
std::string LastDotComponent(const std::string& text) {
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Languages

std::vector<std::string> UlvinLanguageInfos::preferredLocalizationsFromLanguagesXML(
    const std::string& languagesXml, std::vector<std::string> preferred) {
    // Keeps the languages that the XML offers, in the user's order of preference. With en, ja and
    // zh_CN offered and zh-Hans, fr, en preferred, the result is zh_CN, en. It is empty when the
    // XML can't be loaded or nothing matches.
    std::vector<std::string> offered;
    if (auto languages = CUlvinXMLLoader::LoadLanguagesXML(languagesXml)) {
        for (const auto& language : languages->GetLanguageList()) {
            offered.push_back(language->GetCode());
        }
    }
    // The system's name for simplified Chinese differs from the code used in the language files.
    // Only the exact text "zh-Hans" is mapped; a longer form such as "zh-Hans-CN" stays as it is.
    for (std::string& code : preferred) {
        if (code == "zh-Hans") {
            code = "zh_CN";
        }
    }
    std::vector<std::string> result;
    while (!offered.empty()) {
        bool found = false;
        // The scan restarts at the first preference after each match. Since a match is erased from
        // the offered list, the next pass moves on to the following preference and the loop is
        // bound to end.
        for (const std::string& code : preferred) {
            auto match = std::find(offered.begin(), offered.end(), code);
            if (match != offered.end()) {
                result.push_back(code);
                offered.erase(match);
                found = true;
                break;
            }
        }
        // What is still offered is wanted by no preference, so it is left out of the result.
        if (!found) {
            break;
        }
    }
    return result;
}

UlvinLanguageInfos& UlvinLanguageInfos::infos() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. A later change of the preferred languages has no effect on it.
    static UlvinLanguageInfos* shared = new UlvinLanguageInfos(preferredLocalizationsFromLanguagesXML(
        cocoa::MainBundle().ResourcePath() + "/UILang/Languages.xml", cocoa::PreferredLanguages()));
    return *shared;
}

std::optional<std::string> UlvinLanguageInfos::propertyListWithLanguage(const std::string& code) const {
    // Needs an exact match: "en" does not find "en_US". A language that was not selected gives
    // nullopt.
    for (const std::string& info : _infos) {
        if (info == code) {
            return info;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Progress window

UlvinProgressWindowController::UlvinProgressWindowController() {
    cocoa::LogLine("window", "ProgressWindow 0..100");
}

void UlvinProgressWindowController::setTitle(const std::string& title) { cocoa::LogLine("window-title", title); }

// The fraction is cut off in the log, so 99.9 is logged as 99, while m_Value keeps it.
void UlvinProgressWindowController::setProgressValue(double value) {
    m_Value = value;
    cocoa::LogLine("progress", std::to_string(static_cast<long long>(value)));
}

void UlvinProgressWindowController::close() { cocoa::LogLine("window", "closed"); }

// ---------------------------------------------------------------------------------------------
// Delegate

Falder::Falder() : m_Bundle(cocoa::MainBundle()) {}

void Falder::awakeFromNib() {
    const std::string resources = m_Bundle.ResourcePath();
    // The string folder is registered before any language is chosen or any text is looked up
    // below.
    CResourceBundle::AddDefaultBundlePath((resources + "/UILang").c_str());
    UlvinLanguageInfos& infos = UlvinLanguageInfos::infos();
    // With no preferred language on offer the current language is left unset here, and only the
    // fallback language from the XML is set below.
    if (infos.languageCount() > 0) {
        CResourceBundle::SetCurrentLanguage(infos.languageAt(0).c_str());
    }
    if (auto languages = CUlvinXMLLoader::LoadLanguagesXML(resources + "/UILang/Languages.xml")) {
        CResourceBundle::SetAlternativeLanguage(languages->GetFallBackCode().c_str());
    }
    // The titles are looked up once, after the languages are set, and are stored in the order of
    // this list.
    for (const char* key : {ULVINSTRING_ABOUTFENNICK, ULVINSTRING_PREFERENCES, ULVINSTRING_SERVICES,
                            ULVINSTRING_HIDEFENNICK, ULVINSTRING_HIDEOTHERS, ULVINSTRING_SHOWALL,
                            ULVINSTRING_QUITFENNICK}) {
        m_MenuTitles.emplace_back(Localized(key));
        cocoa::LogLine("menu", m_MenuTitles.back());
    }
}

// Compares process names with this program's own name, taken from InfoPlist.strings or, failing
// that, from the last part of the bundle identifier. Its own entry has the same name, so it is
// told apart by process id.
bool Falder::isAlreadyExecuting() {
    std::string name;
    if (auto strings = cocoa::DictionaryWithContentsOfFile(m_Bundle.ResourcePath() + "/InfoPlist.strings")) {
        auto found = strings->find("CFBundleName");
        if (found != strings->end() && found->second.kind == cocoa::PlistValue::Kind::String) {
            name = found->second.string;
        }
    }
    if (name.empty()) {
        name = LastDotComponent(m_Bundle.Identifier());
    }
    const int self = static_cast<int>(::getpid());
    for (const cocoa::ProcessEntry& process : cocoa::ProcessList()) {
        if (process.name == name && process.pid != self) {
            return true;
        }
    }
    return false;
}

void Falder::applicationWillFinishLaunching() {
    if (isAlreadyExecuting()) {
        terminate();
    }
}

// Only sets the flag and logs; control returns to the caller. That is why
// applicationDidFinishLaunching follows its early calls with a return.
void Falder::terminate() {
    m_Terminated = true;
    cocoa::LogLine("terminate", "");
}

// Takes the key of a string table entry, not the text to show.
void Falder::showErrorAlert(const char* key) {
    cocoa::RunCriticalAlert(Localized(key), Localized(ULVINSTRING_OK), "");
}

// True if the array "Merrow Utilities" in the installer preferences holds this signature. A
// missing library folder, file or array counts as not found, and entries that aren't strings are
// skipped.
bool Falder::UIMLogExistAtSignature(const std::string& signature) {
    const std::vector<std::string> libraries = cocoa::LocalDomainLibraryPaths("");
    if (libraries.empty()) {
        return false;
    }
    auto preferences = cocoa::DictionaryWithContentsOfFile(
        cocoa::StandardizingPath(libraries[0]) + "/Preferences/" + INSTALLER_PREFERENCES);
    if (!preferences) {
        return false;
    }
    auto found = preferences->find("Merrow Utilities");
    if (found == preferences->end() || found->second.kind != cocoa::PlistValue::Kind::Array) {
        return false;
    }
    for (const cocoa::PlistValue& item : found->second.array) {
        if (item.kind == cocoa::PlistValue::Kind::String && item.string == signature) {
            return true;
        }
    }
    return false;
}

bool Falder::uninstallXMLExistAtName(const std::string& name) {
    // Only a plain name inside the records folder counts.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return false;
    }
    // Only the first folder returned is searched; with none, the record counts as missing.
    const std::vector<std::string> support = cocoa::LocalDomainLibraryPaths("Application Support");
    if (support.empty()) {
        return false;
    }
    return cocoa::ItemExistsAtPath(support[0] + "/" + UNINSTALL_FOLDER + "/" + name);
}

// True means the launch may go on: there is no condition file, or at least one listed log
// signature or uninstall record exists. False with names in _softwares means that none was found;
// a file that fails to load also gives false, but leaves the list empty.
bool Falder::checkConditionXML(const std::string& path) {
    // Cleared before any return, so showSoftwareListDialog can't show names from an earlier check.
    _softwares.clear();
    if (!cocoa::ItemExistsAtPath(path)) {
        return true;
    }
    std::unique_ptr<CUpdateInfoType> info(CUlvinXMLLoader::LoadConditionXML(path));
    if (!info) {
        return false;
    }
    if (const CConditionsType* conditions = info->GetConditions()) {
        for (const auto& log : conditions->GetUIMLogList()) {
            if (UIMLogExistAtSignature(log->GetSignature())) {
                return true;
            }
        }
        for (const auto& uninstall : conditions->GetUninstallXMLList()) {
            if (uninstallXMLExistAtName(uninstall->GetAppName())) {
                return true;
            }
        }
    }
    // Reached only when no condition was met, so the names are gathered just for the failure
    // dialog.
    if (const CTargetItemsType* targets = info->GetTargetItems()) {
        for (const auto& item : targets->GetItemInfoList()) {
            _softwares.push_back(item->GetDisplayName());
        }
    }
    return false;
}

void Falder::showSoftwareListDialog() {
    std::string list;
    for (size_t i = 0; i < _softwares.size(); i++) {
        // One indented name per line without a trailing line break: two names A and B give "  A\n
        // B".
        list += (i == 0 ? "  " : "\n  ") + _softwares[i];
    }
    // The table text is a template, never a format: only its first "%s" is replaced.
    std::string message = Localized(ULVINSTRING_UPDATE_FAILURE);
    const size_t slot = message.find("%s");
    if (slot != std::string::npos) {
        message.replace(slot, 2, list);
    }
    cocoa::RunCriticalAlert(message, Localized(ULVINSTRING_OK), "");
}

// Runs on the worker thread. A missing data file is not an error: both steps are skipped and the
// task reports success. A null progress controller is allowed and turns off the reports and the
// final Abort.
void Falder::extractDataTask(ExtractParams* params) {
    const std::string restored = params->temporaryFolderPath + "/Data.dat";
    UlvinProgressWindowController* progress = params->progressController;
    auto report = [progress](double value) {
        if (progress != nullptr) {
            // The window is updated on the main thread, and the worker waits for it. The main
            // thread must therefore be inside the session's Run() at this time, not already in
            // join().
            progress->session().PerformOnMainThreadAndWait([progress, value] { progress->setProgressValue(value); });
        }
    };
    report(10);
    bool ok = !cocoa::ItemExistsAtPath(params->dataFilePath) ||
              CUlvinUtil::Unfake(params->dataFilePath, restored);
    report(40);
    // Extraction needs the restored file, so it is skipped when Unfake failed.
    if (ok && cocoa::ItemExistsAtPath(params->dataFilePath)) {
        ok = CUlvinUtil::Extract(restored, params->temporaryFolderPath);
    }
    report(100);
    // The intermediate file is deleted on success and failure alike, before the main thread is
    // released.
    CUlvinUtil::DeleteFile(restored);
    // Set before Abort, so the result is in place when the main thread leaves the modal run.
    params->failed = !ok;
    if (progress != nullptr) {
        progress->session().Abort();
    }
}

// Finds the program to start: first the one named in Info/Startup.xml, otherwise the first
// suitable entry of the Data folder. The result is empty if neither gives one. The arguments stay
// nullopt unless the startup file names a program.
std::string Falder::executableFileAtTemporaryFolder(const std::string& temporaryFolder,
                                                    std::optional<std::vector<std::string>>* params) {
    if (params != nullptr) {
        params->reset();
    }
    const std::string data = temporaryFolder + "/Data";
    const std::string startupPath = temporaryFolder + "/Info/Startup.xml";
    if (cocoa::ItemExistsAtPath(startupPath)) {
        std::unique_ptr<CStartupType> startup(CUlvinXMLLoader::LoadStartupXML(startupPath));
        if (startup) {
            std::string program;
            const std::string& exec = startup->GetExec();
            if (!exec.empty()) {
                program = exec;
                // Replaces each "$Data$", six characters long, with the data folder:
                // "$Data$/Setup.app" becomes "<temporary>/Data/Setup.app". The search resumes
                // behind the inserted path, so a folder name that itself contains "$Data$" can't
                // cause an endless loop.
                for (size_t at = program.find("$Data$"); at != std::string::npos;
                     at = program.find("$Data$", at + data.size())) {
                    program.replace(at, 6, data);
                }
                const size_t dot = program.rfind('.');
                // The slash test makes sure that the last dot belongs to the last path component:
                // "Setup.app" is opened as a bundle, while "Setup.app/Contents/MacOS/run" is taken
                // as a plain file.
                if (dot != std::string::npos && program.find('/', dot) == std::string::npos &&
                    program.substr(dot + 1) == "app") {
                    auto bundle = cocoa::BundleWithPath(program);
                    program = bundle ? bundle->ExecutablePath() : std::string();
                }
                // The parameter text is passed on as one single argument and is not split at
                // spaces.
                if (params != nullptr) {
                    *params = std::vector<std::string>{startup->GetParam()};
                }
            }
            if (!program.empty()) {
                return program;
            }
        }
    }
    for (const std::string& name : cocoa::ContentsOfDirectoryAtPath(data)) {
        if (name.empty() || name[0] == '.') {
            continue;
        }
        const std::string path = data + "/" + name;
        // Folders pass this test too if they can be entered, so they are handled separately below.
        if (::access(path.c_str(), X_OK) != 0) {
            continue;
        }
        if (cocoa::FolderExistsAtPath(path)) {
            const std::string executable = cocoa::Bundle{path}.ExecutablePath();
            // A folder counts only if it yields a bundle executable; an ordinary folder is passed
            // over and the search goes on.
            if (!executable.empty()) {
                return executable;
            }
            continue;
        }
        return path;
    }
    return std::string();
}

void Falder::executeFile(const std::string& path, const std::optional<std::vector<std::string>>& params,
                         bool synchronous) {
    // No program was found in the temporary folder; nothing is started and the launcher goes on to
    // end normally.
    if (path.empty()) {
        return;
    }
    cocoa::LogLine("execute", path);
    // Tasks always run to their end here: the launcher waits for every program it starts.
    (void)synchronous;
    cocoa::RunTask(path, params.value_or(std::vector<std::string>{}));
}

void Falder::applicationDidFinishLaunching() {
    const std::string resources = m_Bundle.ResourcePath();
    const std::string userTemporary = cocoa::TemporaryDirectory();
    const std::string temporary = userTemporary.empty() ? std::string() : userTemporary + "/MerrowUlvin_TEMP";
    std::unique_ptr<CDirectoryHolder> holder;
    if (!temporary.empty()) {
        // A failure to set up the folder is not reported here; the check below decides by whether
        // the folder exists.
        try {
            holder = std::make_unique<CDirectoryHolder>(temporary, temporary);
        } catch (...) {
            holder.reset();
        }
    }
    if (temporary.empty() || !CUlvinUtil::IsFolderExist(temporary)) {
        showErrorAlert(ULVINSTRING_TEMPFOLDERCREATEFAILURE);
        terminate();
        return;
    }

    const std::string infoArchive = resources + "/Info.datx";
    // The information archive is optional. Without it there may be no Condition.xml, which
    // checkConditionXML takes as permission to go on.
    if (cocoa::ItemExistsAtPath(infoArchive)) {
        const std::string restored = temporary + "/Info.dat";
        const bool ok = CUlvinUtil::Unfake(infoArchive, restored) && CUlvinUtil::Extract(restored, temporary);
        CUlvinUtil::DeleteFile(restored);
        if (!ok) {
            // From here on each failure branch releases the folder holder before its alert, not
            // after the user has closed it.
            holder.reset();
            showErrorAlert(ULVINSTRING_ERROR_EXTRACT);
            terminate();
            return;
        }
    }

    if (!checkConditionXML(temporary + "/Info/Condition.xml")) {
        holder.reset();
        showSoftwareListDialog();
        terminate();
        return;
    }

    auto progress = std::make_unique<UlvinProgressWindowController>();
    progress->setTitle(Localized(ULVINSTRING_FILE_EXTRACT));
    // The worker gets a pointer to this local and to the window, so both must outlive the join
    // below.
    ExtractParams params{resources + "/Data.datx", temporary, progress.get(), false};
    // The worker ends the modal run whatever happens to the data.
    std::thread worker(&Falder::extractDataTask, &params);
    // Returns when the worker calls Abort. The join after it guarantees that the worker has ended
    // before the window is destroyed and params.failed is read.
    progress->session().Run();
    worker.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    progress->close();
    progress.reset();
    if (params.failed) {
        holder.reset();
        showErrorAlert(ULVINSTRING_ERROR_EXTRACT);
        terminate();
        return;
    }

    std::optional<std::vector<std::string>> arguments;
    const std::string program = executableFileAtTemporaryFolder(temporary, &arguments);
    // Returns only when the program has ended. The holder is released afterwards because the
    // program may be running from the temporary folder.
    executeFile(program, arguments, true);
    holder.reset();
    terminate();
}

}  // namespace merrow_ulvin
