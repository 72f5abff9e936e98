// The launcher's top level: the application delegate, the progress window controller and the
// list of languages offered both by the bundle and the user's preferences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cocoa/application.h"

namespace merrow_ulvin {

class UlvinLanguageInfos {
public:
    static UlvinLanguageInfos& infos();
    // The codes "Languages.xml" offers, in the user's order of preference, each once.
    static std::vector<std::string> preferredLocalizationsFromLanguagesXML(const std::string& languagesXml,
                                                                         std::vector<std::string> preferred);
    explicit UlvinLanguageInfos(std::vector<std::string> codes) : _infos(std::move(codes)) {}
    unsigned long languageCount() const { return _infos.size(); }
    const std::string& languageAt(unsigned long index) const { return _infos.at(index); }
    std::optional<std::string> propertyListWithLanguage(const std::string& code) const;

private:
    std::vector<std::string> _infos;
};

class UlvinProgressWindowController {
public:
    UlvinProgressWindowController();
    void setTitle(const std::string& title);
    void setProgressValue(double value);
    double progressValue() const { return m_Value; }
    cocoa::ModalSession& session() { return m_Session; }
    void close();

private:
    double m_Value = 0.0;
    cocoa::ModalSession m_Session;
};

struct ExtractParams {
    std::string dataFilePath;
    std::string temporaryFolderPath;
    UlvinProgressWindowController* progressController = nullptr;
    bool failed = false;  // written by the worker before it ends the modal run
};

class Falder {
public:
    Falder();
    void awakeFromNib();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool terminated() const { return m_Terminated; }

    bool isAlreadyExecuting();
    bool checkConditionXML(const std::string& path);
    bool UIMLogExistAtSignature(const std::string& signature);
    bool uninstallXMLExistAtName(const std::string& name);
    void showSoftwareListDialog();
    static void extractDataTask(ExtractParams* params);
    std::string executableFileAtTemporaryFolder(const std::string& temporaryFolder,
                                                std::optional<std::vector<std::string>>* params);
    void executeFile(const std::string& path, const std::optional<std::vector<std::string>>& params,
                     bool synchronous);

    const std::vector<std::string>& softwares() const { return _softwares; }
    // The file name of the installer preferences list and the uninstall-records folder.
    static const char* const INSTALLER_PREFERENCES;
    static const char* const UNINSTALL_FOLDER;

private:
    void terminate();
    void showErrorAlert(const char* key);

    cocoa::Bundle m_Bundle;
    std::vector<std::string> _softwares;
    std::vector<std::string> m_MenuTitles;
    bool m_Terminated = false;
};

}  // namespace merrow_ulvin
