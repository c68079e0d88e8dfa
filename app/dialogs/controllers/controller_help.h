// The knowledge-base articles behind the Help of the controller and hot-key
// pages. They open through the program's help service like any help topic
// (LShowHelpTopic), named by their article number as the e-mail settings'
// web help page is.
#pragma once

// The Hot-Keys page and its dialogs.
inline constexpr char kLHotKeysHelpArticle[] = "10224";
// The setup wizard's pages and the controller dialogs in the wizard.
inline constexpr char kLControllerWizardHelpArticle[] = "10225";
