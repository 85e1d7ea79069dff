// platform/uikit/UITextInputTraits.h — keyboard settings shared by text fields, text views and
// search bars (recorded; there is no on-screen keyboard).
#pragma once

// Plain keyboard settings: four enums and a struct that groups one choice of each with two
// switches. A text field or text view keeps its own struct and exposes parts of it through getters
// and setters, so a change to one never affects another.
enum UIKeyboardType : int {
  UIKeyboardTypeDefault = 0,
  UIKeyboardTypeASCIICapable = 1,
  UIKeyboardTypeNumbersAndPunctuation = 2,
  UIKeyboardTypeURL = 3,
  UIKeyboardTypeNumberPad = 4,
  UIKeyboardTypePhonePad = 5,
  UIKeyboardTypeNamePhonePad = 6,
  UIKeyboardTypeEmailAddress = 7,
  UIKeyboardTypeDecimalPad = 8,
  UIKeyboardTypeTwitter = 9,
  UIKeyboardTypeWebSearch = 10,
};

enum UIReturnKeyType : int {
  UIReturnKeyDefault = 0,
  UIReturnKeyGo = 1,
  UIReturnKeyGoogle = 2,
  UIReturnKeyJoin = 3,
  UIReturnKeyNext = 4,
  UIReturnKeyRoute = 5,
  UIReturnKeySearch = 6,
  UIReturnKeySend = 7,
  UIReturnKeyYahoo = 8,
  UIReturnKeyDone = 9,
  UIReturnKeyEmergencyCall = 10,
  UIReturnKeyContinue = 11,
};

enum UITextAutocapitalizationType : int {
  UITextAutocapitalizationTypeNone = 0,
  UITextAutocapitalizationTypeWords = 1,
  UITextAutocapitalizationTypeSentences = 2,
  UITextAutocapitalizationTypeAllCharacters = 3,
};

enum UITextAutocorrectionType : int {
  UITextAutocorrectionTypeDefault = 0,
  UITextAutocorrectionTypeNo = 1,
  UITextAutocorrectionTypeYes = 2,
};

// Setting a member has no side effect; whoever holds the struct reads it when needed, as the text
// field does for its return key.
struct UITextInputTraits {
  UIKeyboardType keyboardType = UIKeyboardTypeDefault;
  UIReturnKeyType returnKeyType = UIReturnKeyDefault;
  // The one default that is not zero or false, so a zero-filled struct is not the same as a
  // default one.
  UITextAutocapitalizationType autocapitalizationType = UITextAutocapitalizationTypeSentences;
  UITextAutocorrectionType autocorrectionType = UITextAutocorrectionTypeDefault;
  bool secureTextEntry = false;
  bool enablesReturnKeyAutomatically = false;
};
