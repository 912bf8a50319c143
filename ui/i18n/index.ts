export {
  translateUi,
  LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  PHOTOS_FOLDER_SUFFIX,
  placeholdersOf,
  readLanguage,
  type Language,
} from './translate';
