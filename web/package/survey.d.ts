// TypeScript declarations of survey.mjs: a disk as a guest sees it, the walk of `vorn info` and `vorn map`.
import type { Vorn, DiskModel } from './vorn.js';
import type { Drive, SectorId } from './host.js';

export type SectorKind = 'normal' | 'weak' | '8k' | 'deleted' | 'error';
export declare const KINDS: SectorKind[];

export interface SectorSurvey {
  id: Required<SectorId>;
  /** The seven result bytes of the first READ DATA. */
  result: number[];
  /** The bytes it handed out. */
  data: Uint8Array;
  /** A second READ DATA handed out other bytes. */
  weak: boolean;
  /** Weak with DE and DD: the copies of the sector the image stores. */
  copies: number;
  kind: SectorKind;
}

export interface TrackSurvey {
  cylinder: number;
  side: number;
  /** false: absent or unformatted (no "Track-Info"). */
  formatted: boolean;
  sectors: SectorSurvey[];
}

export interface Geometry {
  extended: boolean;
  tracks: number;
  sides: 1 | 2;
  writeProtected: boolean;
  writable: { classic: boolean; real: boolean };
}

export interface DiskSurvey {
  geometry: Geometry;
  tracks: TrackSurvey[];
}

export declare function resultFlags(result: ArrayLike<number>): string;
export declare function hexBytes(bytes: ArrayLike<number>): string;
export declare function writableText(geometry: Geometry): string;
export declare function rotationalOrder(drive: Drive, cylinder: number, side: number): Required<SectorId>[] | null;
export declare function surveySector(drive: Drive, side: number, id: Required<SectorId>): SectorSurvey;
export declare function surveyTrack(drive: Drive, cylinder: number, side: number): TrackSurvey;
export declare function probeGeometry(drive: Drive, image: Uint8Array, model: DiskModel): Geometry;
export declare function surveyDisk(drive: Drive, geometry: Geometry,
  onTrack?: ((done: number, total: number) => void) | null): DiskSurvey;
export declare function surveyImage(fdc: Vorn, image: Uint8Array, model?: 0 | 1,
  onTrack?: ((done: number, total: number) => void) | null): DiskSurvey;
