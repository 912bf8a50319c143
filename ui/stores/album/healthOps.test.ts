// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAlbum } from './albumStore';
import { splitUnresolved, useHealth } from './health';
import {
  adoptDroppedImports,
  copyCandidateKeys,
  packageProject,
  projectPhotoCopies,
  relinkFromFolders,
  relinkKey,
  relinkToOriginals,
} from './healthOps';
import { useProject } from './projectStore';
import { freshDocument, idOfPath, photoAt, type FakeCore } from './testing';

let core: FakeCore;
const PHOTOS = '/w/Trip - Ảnh';

beforeEach(() => {
  core = freshDocument();
  useAlbum.getState().createAlbum('30x30', 1);
  useProject.getState().openProject('/w/Trip.album', 'Trip');
});
afterEach(() => core.uninstall());

const paths = () => useAlbum.getState().images.map((i) => i.path);
/** Places photos into the first frames of the first spread. */
function place(...ids: string[]) {
  useAlbum.setState((s) => ({ spreads: s.spreads.map((sp, i) => (i === 0 ? { ...sp, imageIds: ids } : sp)) }));
}
const placed = () => useAlbum.getState().spreads[0]!.imageIds;

describe('the health store', () => {
  it('lets an arrived photo leave both lists, by its exact path', () => {
    const h = useHealth.getState();
    h.setMissingPhotos(['/p/A.jpg', '/p/b.jpg']);
    h.setUnloadedPhotos(['/p/a.jpg']);
    useHealth.getState().photoArrived('/p/a.jpg');
    expect(useHealth.getState()).toMatchObject({ missingPhotos: ['/p/A.jpg', '/p/b.jpg'], unloadedPhotos: [] });
    const before = useHealth.getState();
    useHealth.getState().photoArrived('/p/none.jpg');
    expect(useHealth.getState()).toBe(before);
  });

  it('splits unresolved paths by existence', () => {
    expect(splitUnresolved(['/a', '/b', '/c'], [true, false, true])).toEqual({ missing: ['/b'], unloaded: ['/a', '/c'] });
  });
});

describe('relinking from folders', () => {
  it('matches names in any case and prefers the photo that lived in a folder of the same name', async () => {
    useHealth.getState().setMissingPhotos(['/old/2024/IMG_1.jpg', '/old/2025/IMG_1.jpg', '/old/x/Other.JPG']);
    place(idOfPath('/old/2024/IMG_1.jpg'), idOfPath('/old/2025/IMG_1.jpg'), idOfPath('/old/x/Other.JPG'));
    core.putPhoto('/new/2025/IMG_1.jpg');
    core.putPhoto('/new/2025/other.jpg');
    expect(await relinkFromFolders(['/new'], false)).toBe(2);
    expect(placed()).toEqual([idOfPath('/old/2024/IMG_1.jpg'), idOfPath('/new/2025/IMG_1.jpg'), idOfPath('/new/2025/other.jpg')]);
    expect(useHealth.getState().missingPhotos).toEqual(['/old/2024/IMG_1.jpg']);
  });
});

describe('relink keys', () => {
  it.each([
    ['Ảnh cưới.jpg', 'anhcuoi.jpg'],
    ['Anhcuoi.JPG', 'anhcuoi.jpg'],
    // The same name in decomposed form, as some file systems hand it over.
    ['Ảnh cưới.jpg'.normalize('NFD'), 'anhcuoi.jpg'],
    ['IMG_0001 (2).jpeg', 'img_00012.jpeg'],
    ['.hidden', 'hidden'],
    ['noext', 'noext'],
  ])('%s has the key %s', (name, key) => expect(relinkKey(name)).toBe(key));

  it.each([
    ['IMG_0001_ab12cd.JPG', ['img_0001_ab12cd.jpg', 'img_0001.jpg']],
    ['DSC-0123456789abcdef.jpg', ['dsc-0123456789abcdef.jpg', 'dsc.jpg']],
    ['x_ab12cd-0123456789ab.png', ['x_ab12cd-0123456789ab.png', 'x_ab12cd.png', 'x.png']],
    ['_abcdef.jpg', ['_abcdef.jpg']],
  ])('a copy named %s may come from %j', (name, keys) => expect(copyCandidateKeys(name)).toEqual(keys));
});

describe('linking copies to their originals', () => {
  const shot = '2024-05-01T10:00:00';

  beforeEach(() => {
    const copy = photoAt(`${PHOTOS}/IMG_0001_ab12cd.JPG`, { capturedAt: shot, name: 'IMG_0001_ab12cd.JPG' });
    core.putPhoto(copy.path, copy);
    useAlbum.getState().addImages([copy]);
    place(copy.id);
  });

  it('links a copy to the one original of the same name and capture time, quietly when given a folder', async () => {
    core.putPhoto('/orig/IMG_0001.jpg', { capturedAt: shot });
    core.putPhoto('/orig/IMG_0002.jpg', { capturedAt: shot });
    expect(projectPhotoCopies().map((p) => p.name)).toEqual(['IMG_0001_ab12cd.JPG']);
    expect(await relinkToOriginals('/orig')).toBe(1);
    expect(placed()).toEqual([idOfPath('/orig/IMG_0001.jpg')]);
    expect(paths()).toEqual(['/orig/IMG_0001.jpg']);
    expect(core.messages).toEqual([]);
    expect(useHealth.getState().relinking).toBe(false);
  });

  it('links nothing when two originals fit, and says so', async () => {
    core.putPhoto('/orig/a/IMG_0001.jpg', { capturedAt: shot });
    core.putPhoto('/orig/b/img_0001.jpg', { capturedAt: shot });
    core.openAnswers.push('/orig');
    expect(await relinkToOriginals()).toBe(0);
    expect(placed()).toEqual([idOfPath(`${PHOTOS}/IMG_0001_ab12cd.JPG`)]);
    expect(core.messages[0]).toMatch(/^Đã nối 0\/1 ảnh với thư mục gốc\.[^\n]*\n1 ảnh chưa nối được[^\n]*\n\/orig$/);
  });
});

describe('packaging', () => {
  function photos(...list: string[]) {
    for (const p of list) core.putPhoto(p);
    const records = list.map((p) => photoAt(p));
    useAlbum.getState().addImages(records);
    place(...records.map((r) => r.id));
    return records;
  }

  it('copies the photos beside the project, two of one name under two names, and points the album at them', async () => {
    const [a, b] = photos('/s/1/DSC_1.jpg', '/s/2/DSC_1.jpg');
    await packageProject();
    const second = `${PHOTOS}/DSC_1_${b!.id.slice(-6)}.jpg`;
    expect(paths()).toEqual([`${PHOTOS}/DSC_1.jpg`, second]);
    expect(placed()).toEqual([idOfPath(`${PHOTOS}/DSC_1.jpg`), idOfPath(second)]);
    expect(core.files.get(`${PHOTOS}/DSC_1.jpg`)!.stamp).toBe(core.files.get(a!.path)!.stamp);
    expect(JSON.parse(core.text('/w/Trip.album')!).imagePaths).toEqual([`${PHOTOS}/DSC_1.jpg`, second]);
    expect(core.messages).toEqual([`Đã gom 2 ảnh vào cạnh dự án.\n${PHOTOS}`]);
  });

  it('never replaces another file of the same name, and reuses a copy it made before', async () => {
    core.putPhoto(`${PHOTOS}/DSC_2.jpg`, {}, '999-1');
    const [, two, three] = photos('/s/DSC_1.jpg', '/s/DSC_2.jpg', '/s/DSC_3.jpg');
    core.files.set(`${PHOTOS}/DSC_3.jpg`, { ...core.files.get('/s/DSC_3.jpg')! });
    await packageProject();
    expect(paths()).toEqual([`${PHOTOS}/DSC_1.jpg`, `${PHOTOS}/DSC_2_${two!.id.slice(-6)}.jpg`, `${PHOTOS}/DSC_3.jpg`]);
    expect(core.files.get(`${PHOTOS}/DSC_2.jpg`)!.stamp).toBe('999-1');
    expect(core.files.get(`${PHOTOS}/DSC_3.jpg`)!.stamp).toBe(core.files.get(three!.path)!.stamp);
  });

  it('copies element images into "Lop", keeping those already there and numbering a taken name', async () => {
    core.putPhoto(`${PHOTOS}/Lop/leaf.png`);
    core.putPhoto('/lib/leaf.png', {}, '7-7');
    core.putPhoto('/lib/star.png');
    useAlbum.setState((s) => ({
      spreads: s.spreads.map((sp, i) =>
        i === 0
          ? {
              ...sp,
              elements: ['/lib/leaf.png', `${PHOTOS}/Lop/leaf.png`, '/lib/star.png'].map((srcPath, k) => ({ id: `el_${k}`, elementId: '', srcPath, ratioWH: 1, x: 0, y: 0, w: 0.1 })),
            }
          : sp,
      ),
    }));
    await packageProject();
    expect(useAlbum.getState().spreads[0]!.elements!.map((e) => e.srcPath)).toEqual([
      `${PHOTOS}/Lop/leaf-2.png`,
      `${PHOTOS}/Lop/leaf.png`,
      `${PHOTOS}/Lop/star.png`,
    ]);
  });

  it.each([
    ['a copy fails', () => core.files.delete('/s/a.jpg')],
    // Without the look-up a file of the same name there would be replaced.
    ['the files beside the project cannot be checked', () => core.failCommands.add('file_stamps')],
  ])('stops without changing the album when %s', async (_when, fault) => {
    photos('/s/a.jpg');
    core.putPhoto(`${PHOTOS}/a.jpg`, {}, '999-1');
    fault();
    await packageProject();
    expect(paths()).toEqual(['/s/a.jpg']);
    expect(core.files.get(`${PHOTOS}/a.jpg`)!.stamp).toBe('999-1');
    expect(core.messages).toEqual(['Không chép được 1 ảnh — đã dừng đóng gói.']);
    expect(useHealth.getState().relinking).toBe(false);
  });

  it('says when there is nothing to package', async () => {
    await packageProject();
    expect(core.messages).toEqual(['Dự án này chưa có ảnh để đóng gói.']);
  });
});

describe('photos dropped into the window', () => {
  it('move into the project’s photo folder, a name another photo has getting the id', async () => {
    const staged = photoAt('/data/dropped-imports/x.jpg');
    const other = photoAt(`${PHOTOS}/x.jpg`);
    core.putPhoto(staged.path);
    core.putPhoto(other.path);
    useAlbum.getState().addImages([staged, other]);
    place(staged.id);
    expect(await adoptDroppedImports('/w/Trip.album')).toBe(1);
    const target = `${PHOTOS}/x_${staged.id.slice(-6)}.jpg`;
    expect(placed()).toEqual([idOfPath(target)]);
    expect(paths().sort()).toEqual([other.path, target].sort());
  });
});
