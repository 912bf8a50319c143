export {
  translateUi,
  LANGUAGE,
  PHOTOS_FOLDER_SUFFIX,
  placeholdersOf,
  readLanguage,
  type Language,
} from './translate';
